// Reading KELPANN images (header checks in a fixed order, then the blocks)
// and writing them in version 4.
#include "net/network.hpp"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "types/files.hpp"
#ifdef _WIN32
#include "types/text.hpp"
#endif

namespace tevo {

namespace {

uint32_t read_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int16_t read_i16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

int32_t read_i32(const uint8_t* p) { return static_cast<int32_t>(read_u32(p)); }

void write_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void write_i16(std::vector<uint8_t>& out, int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  out.push_back(static_cast<uint8_t>(u));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

constexpr char MAGIC[] = "KELPANN";
constexpr uint64_t VERSION_4_HEADER = 24;

struct Header {
  uint64_t length = 12;  // bytes before the feature weights
  uint32_t output_buckets = 1;
  uint32_t king_buckets = 1;
  uint32_t output_scale = 64;
};

// Checks 1 to 7 of an image whose first bytes are `head` (at least the whole
// header when the image has it) and whose full length is image_length.
std::optional<Header> check_header(std::span<const uint8_t> head, uint64_t image_length, std::string& error) {
  if (head.size() < 12 || std::memcmp(head.data(), MAGIC, 7) != 0 || head[7] < '1' || head[7] > '4') {
    error = "not a Kelpa net";
    return std::nullopt;
  }
  uint32_t neurons = read_u32(head.data() + 8);
  if (neurons != HIDDEN_SIZE) {
    error = "the net has " + std::to_string(neurons) + " neurons, this build expects " + std::to_string(HIDDEN_SIZE);
    return std::nullopt;
  }
  Header h;
  uint32_t version = head[7] - '0';
  uint64_t own_length = 8 + 4 * static_cast<uint64_t>(version);
  if (image_length >= own_length && head.size() >= own_length) {
    h.length = own_length;
    if (version >= 2) h.output_buckets = read_u32(head.data() + 12);
    if (version >= 3) h.king_buckets = read_u32(head.data() + 16);
    if (version >= 4) h.output_scale = read_u32(head.data() + 20);
  }
  uint32_t s = h.output_scale;
  if (!is_output_scale(s)) {
    error = "an output scale of " + std::to_string(s) + ": this build knows 32, 64, 128 and 256";
    return std::nullopt;
  }
  uint32_t o = h.output_buckets;
  if (!is_output_bucket_count(o)) {
    error = std::to_string(o) + " output layers: it must divide 32";
    return std::nullopt;
  }
  uint32_t k = h.king_buckets;
  if (!is_king_bucket_count(k)) {
    error = std::to_string(k) + " king buckets: this build knows 1, 2 and " + std::to_string(MAX_KING_BUCKETS);
    return std::nullopt;
  }
  uint64_t expected = network_image_size(h.length, k, o);
  if (image_length != expected) {
    error = "the net is " + std::to_string(image_length) + " bytes, expected " + std::to_string(expected);
    return std::nullopt;
  }
  return h;
}

NetworkResult failure(std::string message) { return NetworkResult{nullptr, std::move(message)}; }

}  // namespace

uint64_t network_image_size(uint64_t header_length, uint64_t king_buckets, uint64_t output_buckets) {
  return header_length + king_buckets * FEATURE_COUNT * HIDDEN_SIZE * 2 + HIDDEN_SIZE * 2 +
         output_buckets * (2 * HIDDEN_SIZE * 2 + 4);
}

void keep_narrow_weights(Network& net) {
  net.narrow_feature_weights.clear();
  // w + 128 lies in 0..255 exactly when w fits in 8 bits, so its high byte
  // gathers every weight that does not. One pass without a branch or a
  // compare: it vectorises, and instrumented builds (the fuzzers) do not
  // trace 400,000 compares per image.
  uint16_t outside = 0;
  for (int16_t w : net.feature_weights) outside |= static_cast<uint16_t>(static_cast<uint16_t>(w + 128) >> 8);
  if (outside != 0) return;
  net.narrow_feature_weights.assign(net.feature_weights.begin(), net.feature_weights.end());
}

NetworkResult parse_network(std::span<const uint8_t> image) {
  std::string error;
  std::optional<Header> h = check_header(image, image.size(), error);
  if (!h) return failure(std::move(error));

  auto net = std::make_shared<Network>();
  net->output_buckets = h->output_buckets;
  net->king_buckets = h->king_buckets;
  net->output_scale = h->output_scale;
  const uint8_t* p = image.data() + h->length;
  // The blocks are little-endian 16-bit values: on a little-endian machine
  // they are copied as they stand, elsewhere value by value.
  auto copy16 = [&p](std::vector<int16_t>& into, size_t count) {
    into.resize(count);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(into.data(), p, 2 * count);
      p += 2 * count;
    } else {
      for (size_t i = 0; i < count; ++i, p += 2) into[i] = read_i16(p);
    }
  };
  copy16(net->feature_weights, static_cast<size_t>(h->king_buckets) * FEATURE_COUNT * HIDDEN_SIZE);
  copy16(net->feature_biases, HIDDEN_SIZE);
  copy16(net->output_weights, static_cast<size_t>(h->output_buckets) * 2 * HIDDEN_SIZE);
  net->output_biases.resize(h->output_buckets);
  for (uint32_t b = 0; b < h->output_buckets; ++b, p += 4) net->output_biases[b] = read_i32(p);

  for (int16_t w : net->output_weights)
    if (w < -OUTPUT_WEIGHT_LIMIT || w > OUTPUT_WEIGHT_LIMIT) return failure("an output weight is outside \u00B1127");
  keep_narrow_weights(*net);
  return NetworkResult{std::move(net), {}};
}

NetworkResult load_network_file(const std::string& path) {
  auto system_error = [&path](int code) { return failure(path + ": " + std::strerror(code)); };

  std::filesystem::path fs_path;
#ifdef _WIN32
  // Windows names files in UTF-16 and its narrow calls read names in the ANSI
  // code page: a UTF-8 name (the protocol's text) is opened by its wide form,
  // any other (a command-line argument) as it is.
  const bool utf8 = is_valid_utf8(path);
  try {
    fs_path = utf8 ? std::filesystem::path(std::u8string(path.begin(), path.end())) : std::filesystem::path(path);
  } catch (const std::exception&) {
    if (utf8) return failure(path + ": not a file name");
  }
  errno = 0;
  std::FILE* file = utf8 ? _wfopen(fs_path.c_str(), L"rb") : std::fopen(path.c_str(), "rb");
#else
  fs_path = path;
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
  if (!file) return system_error(errno != 0 ? errno : ENOENT);

  // A regular file larger than any image is judged from its header and its
  // length alone, without reading it into memory.
  std::error_code size_error;
  bool regular = std::filesystem::is_regular_file(fs_path, size_error);
  uint64_t reported = regular ? std::filesystem::file_size(fs_path, size_error) : 0;
  if (size_error) reported = 0;

  std::vector<uint8_t> buffer;
  buffer.reserve(regular && reported <= MAX_NETWORK_IMAGE_SIZE ? reported : 24);
  uint8_t chunk[65536];
  bool too_long = false;
  for (;;) {
    size_t want = sizeof chunk;
    if (regular && reported > MAX_NETWORK_IMAGE_SIZE) want = 24 - buffer.size();
    if (want == 0) break;
    size_t got = std::fread(chunk, 1, want, file);
    buffer.insert(buffer.end(), chunk, chunk + got);
    if (got < want) break;
    if (buffer.size() > MAX_NETWORK_IMAGE_SIZE) {
      too_long = true;
      break;
    }
  }
  bool read_failed = std::ferror(file) != 0;
  int read_errno = errno;
  std::fclose(file);
  if (read_failed) return system_error(read_errno != 0 ? read_errno : EIO);

  if (regular && reported > MAX_NETWORK_IMAGE_SIZE) {
    std::string error;
    check_header(buffer, reported, error);
    return failure(std::move(error));
  }
  if (too_long)  // a stream without a length that goes on past any image
    return failure(path + ": longer than any net (" + std::to_string(MAX_NETWORK_IMAGE_SIZE) + " bytes)");
  return parse_network(buffer);
}

std::vector<uint8_t> write_network(const Network& net) {
  std::vector<uint8_t> out;
  out.reserve(VERSION_4_HEADER + 2 * (net.feature_weights.size() + net.feature_biases.size() +
                                      net.output_weights.size()) + 4 * net.output_biases.size());
  for (char c : std::string_view(MAGIC)) out.push_back(static_cast<uint8_t>(c));
  out.push_back('4');
  write_u32(out, HIDDEN_SIZE);
  write_u32(out, net.output_buckets);
  write_u32(out, net.king_buckets);
  write_u32(out, net.output_scale);
  for (int16_t w : net.feature_weights) write_i16(out, w);
  for (int16_t b : net.feature_biases) write_i16(out, b);
  for (int16_t w : net.output_weights) write_i16(out, w);
  for (int32_t b : net.output_biases) write_u32(out, static_cast<uint32_t>(b));
  return out;
}

std::string save_network_file(const Network& net, const std::string& path) {
  const std::vector<uint8_t> image = write_network(net);
  NetworkResult check = parse_network(image);
  if (!check.network) return check.error;
  return replace_file(path, image);
}

}  // namespace tevo
