/*
 * Turns a training checkpoint into one little-endian byte image and back. Saving builds the whole
 * image in memory, ends it with a hash of all that precedes it, and hands it to replace_file.
 * Loading reads the whole file, then checks magic, version, shape, value count, length and hash in
 * that order before it builds any parameters. Writer and Reader must handle the same fields in the
 * same order, since nothing in the image names a field.
 */
#include "train/checkpoint.hpp"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "types/files.hpp"

namespace tevo {

namespace {

constexpr char MAGIC[8] = {'T', 'E', 'V', 'O', 'C', 'K', 'P', 'T'};

uint64_t fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

// Bytes are taken out by shifting, so the image does not depend on the machine's byte order:
// u32(1) appends 1, 0, 0, 0.
struct Writer {
  std::vector<uint8_t> bytes;
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Stores the bit pattern, which keeps infinity (best_loss before the first validation) exact.
  void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
  void floats(const FloatNetwork& p) {
    for (const auto* block : {&p.feature_weights, &p.feature_biases, &p.output_weights, &p.output_biases})
      for (float f : *block) u32(std::bit_cast<uint32_t>(f));
  }
};

// A read past the end returns 0, leaves the position alone and sets short_read, which stays set. A
// caller can therefore read a run of fields and test the flag once at the end.
struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool short_read = false;
  uint64_t u64() {
    // The subtraction cannot wrap, because the position only advances after a check that the bytes
    // are there.
    if (bytes.size() - at < 8) return short_read = true, 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    at += 8;
    return v;
  }
  uint32_t u32() {
    if (bytes.size() - at < 4) return short_read = true, 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    at += 4;
    return v;
  }
  double f64() { return std::bit_cast<double>(u64()); }
  void floats(FloatNetwork& p) {
    for (auto* block : {&p.feature_weights, &p.feature_biases, &p.output_weights, &p.output_biases})
      for (float& f : *block) f = std::bit_cast<float>(u32());
  }
};

}  // namespace

std::string save_checkpoint(const Checkpoint& c, const std::string& path) {
  Writer w;
  // Three blocks of 4-byte floats make 12 bytes a value; the 76 header bytes and 8 hash bytes fit
  // within the 128.
  w.bytes.reserve(128 + 12 * parameter_count(c.net.shape));
  w.bytes.insert(w.bytes.end(), MAGIC, MAGIC + 8);
  w.u32(CHECKPOINT_VERSION);
  w.u32(c.net.shape.king_buckets);
  w.u32(c.net.shape.output_buckets);
  w.u32(c.progress.epoch);
  w.u64(c.progress.batch);
  w.u64(c.adam.steps);
  w.u64(c.progress.positions);
  w.f64(c.progress.best_loss);
  w.u32(c.progress.best_epoch);
  w.f64(c.progress.seconds);
  w.u64(parameter_count(c.net.shape));
  w.floats(c.net);
  w.floats(c.adam.m);
  w.floats(c.adam.v);
  w.u64(fnv1a(w.bytes.data(), w.bytes.size()));

  return replace_file(path, w.bytes);
}

std::string load_checkpoint(const std::string& path, Checkpoint& c) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return path + ": " + std::strerror(errno != 0 ? errno : ENOENT);
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(file) != 0;
  // Taken before fclose, which may change errno.
  const int code = errno;
  std::fclose(file);
  if (failed) return path + ": " + std::strerror(code != 0 ? code : EIO);

  // Twelve bytes cover the magic and the version, so the version read below cannot run short.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), MAGIC, 8) != 0) return path + ": not a tevo-train checkpoint";
  Reader r{bytes, 8};
  const uint32_t version = r.u32();
  if (version != CHECKPOINT_VERSION)
    return path + ": checkpoint version " + std::to_string(version) + ", this build reads " +
           std::to_string(CHECKPOINT_VERSION);
  NetworkShape shape;
  shape.king_buckets = r.u32();
  shape.output_buckets = r.u32();
  // A short file yields zeros for the shape, so it is left for the "cut short" answer below
  // instead of being called damaged.
  if (!r.short_read && !check_shape(shape).empty()) return path + ": damaged (" + check_shape(shape) + ")";
  RunProgress progress;
  progress.epoch = r.u32();
  progress.batch = r.u64();
  const uint64_t steps = r.u64();
  progress.positions = r.u64();
  progress.best_loss = r.f64();
  progress.best_epoch = r.u32();
  progress.seconds = r.f64();
  const uint64_t count = r.u64();
  if (r.short_read) return path + ": cut short";
  // Comes before the size arithmetic, so a wild count in the file never reaches the multiplication
  // by 12.
  if (count != parameter_count(shape)) return path + ": damaged (wrong number of values)";
  const size_t expected = r.at + 12 * count + 8;
  if (bytes.size() != expected)
    return path + (bytes.size() < expected ? ": cut short" : ": damaged (longer than its shape)");
  const uint64_t stored = [&] {
    Reader tail{bytes, bytes.size() - 8};
    return tail.u64();
  }();
  if (stored != fnv1a(bytes.data(), bytes.size() - 8)) return path + ": damaged (checksum)";

  // Filled apart and moved into c at the end, so c is untouched on every error return;
  // eval_command relies on that.
  Checkpoint loaded{zero_parameters<float>(shape), make_adam_state(shape), progress};
  loaded.adam.steps = steps;
  r.floats(loaded.net);
  r.floats(loaded.adam.m);
  r.floats(loaded.adam.v);
  c = std::move(loaded);
  return {};
}

}  // namespace tevo
