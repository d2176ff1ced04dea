// Reading network images: every rejection in its order, and the blocks of a
// valid image landing in the right arrays; writing them back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dist/builtin_net.hpp"
#include "net/network.hpp"
#include "support/random_network.hpp"

namespace tevo {
namespace {

// Builds network images in memory, byte by byte, and checks what parse_network, write_network and
// the file functions make of them. make_image lays down a header and zero blocks, the put helpers
// overwrite single values at byte offsets worked out by hand, and the NetworkResult shows the
// outcome. The writing tests go the other way: a record is turned into bytes, which are parsed
// again or compared with expected bytes. The NetworkFile tests work through real files, in a
// folder that is made before and deleted after each test.
void put_u32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The cast to uint16_t comes before the shift, so a negative value is split by its two's
// complement bits: -2 is 0xFFFE and is stored as FE FF. The caller keeps at + 1 inside the image.
void put_i16(std::vector<uint8_t>& image, size_t at, int16_t v) {
  image[at] = static_cast<uint8_t>(static_cast<uint16_t>(v));
  image[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// The defaults describe a version 4 image of 24 + 786432 + 1024 + 8 * 2052 = 803896 bytes. A test
// names just the fields it changes.
struct Shape {
  char version = '4';
  uint32_t neurons = 512;
  uint32_t outputs = 8;
  uint32_t kings = 1;
  uint32_t scale = 128;
};

// Eight bytes of magic and version digit, then one 4-byte field per version number: 12 bytes for
// version 1, 24 for version 4.
uint64_t header_length(char version) { return 8 + 4 * static_cast<uint64_t>(version - '0'); }

// A zero image of exactly the size its header asks for (or of `size` bytes).
std::vector<uint8_t> make_image(const Shape& s, int64_t size = -1) {
  uint64_t h = header_length(s.version);
  // A field that the version does not have counts as 1, whatever the Shape says: a version 1 image
  // with outputs = 3 is still sized for one output layer, 789520 bytes.
  uint64_t outputs = s.version >= '2' ? s.outputs : 1, kings = s.version >= '3' ? s.kings : 1;
  // Per king bucket 768 * 512 weights of 2 bytes, then 512 biases of 2 bytes, then per output
  // layer 2 * 512 weights of 2 bytes and one 4-byte bias.
  uint64_t n = size >= 0 ? static_cast<uint64_t>(size)
                         : h + kings * 786432 + 1024 + outputs * 2052;
  // All four fields are written below even if a smaller size is wanted, so the buffer starts with
  // at least 24 bytes and is cut to n at the end. Otherwise a 20-byte image would have its scale
  // written past its end.
  std::vector<uint8_t> image(std::max<uint64_t>(n, 24));
  std::copy_n("KELPANN", 7, image.begin());
  image[7] = static_cast<uint8_t>(s.version);
  put_u32(image, 8, s.neurons);
  // In older versions the fields from here on can lie beyond the header: version 1 ends at byte
  // 12, so outputs, kings and scale land in its first six feature weights.
  put_u32(image, 12, s.outputs);
  put_u32(image, 16, s.kings);
  put_u32(image, 20, s.scale);
  image.resize(n);
  return image;
}

// Holds each result to the rule that there is either a network or an error, not both and not
// neither. An empty string therefore means the image was accepted.
std::string parse_error(const std::vector<uint8_t>& image) {
  NetworkResult r = parse_network(image);
  EXPECT_EQ(r.network == nullptr, !r.error.empty());
  return r.error;
}

struct Rejection {
  const char* what;
  std::vector<uint8_t> image;
  std::string message;
};

TEST(ParseNetwork, RejectsEachFaultWithItsMessage) {
  // Takes the image by value, so each case changes its own copy and good stays valid for the next.
  auto with_byte = [](std::vector<uint8_t> image, size_t at, uint8_t v) {
    image[at] = v;
    return image;
  };
  const std::vector<uint8_t> good = make_image({});
  // Images with several faults pin the order of the checks: 256 neurons is reported ahead of a bad
  // scale, outputs and kings, the scale ahead of 3 outputs, and 0 outputs ahead of 3 kings. The
  // version 4 image cut to 20 bytes, inside its header, is measured against 789520, the version 1
  // size, not 803896.
  const std::vector<Rejection> cases = {
      {"11 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11), "not a Kelpa net"},
      {"empty", {}, "not a Kelpa net"},
      {"wrong letter", with_byte(good, 3, 'x'), "not a Kelpa net"},
      {"version 5", with_byte(good, 7, '5'), "not a Kelpa net"},
      {"version 0", with_byte(good, 7, '0'), "not a Kelpa net"},
      {"256 neurons", make_image({.neurons = 256, .outputs = 3, .kings = 3, .scale = 48}),
       "the net has 256 neurons, this build expects 512"},
      {"scale 48", make_image({.outputs = 3, .scale = 48}),
       "an output scale of 48: this build knows 32, 64, 128 and 256"},
      {"scale 16", make_image({.scale = 16}), "an output scale of 16: this build knows 32, 64, 128 and 256"},
      {"scale 512", make_image({.scale = 512}), "an output scale of 512: this build knows 32, 64, 128 and 256"},
      {"0 outputs", make_image({.outputs = 0, .kings = 3}), "0 output layers: it must divide 32"},
      {"3 outputs", make_image({.outputs = 3}), "3 output layers: it must divide 32"},
      {"64 outputs", make_image({.outputs = 64}), "64 output layers: it must divide 32"},
      {"0 kings", make_image({.kings = 0}, 803896), "0 king buckets: this build knows 1, 2 and 4"},
      {"3 kings", make_image({.kings = 3}), "3 king buckets: this build knows 1, 2 and 4"},
      {"version 1 too long", make_image({.version = '1'}, 789521), "the net is 789521 bytes, expected 789520"},
      {"version 1 too short", make_image({.version = '1'}, 789519), "the net is 789519 bytes, expected 789520"},
      {"version 4 header cut", make_image({}, 20), "the net is 20 bytes, expected 789520"},
      {"version 4 one byte short", make_image({}, 803895), "the net is 803895 bytes, expected 803896"},
      {"version 2, 32 outputs, sized as 8", make_image({.version = '2', .outputs = 32}, 16 + 786432 + 1024 + 8 * 2052),
       "the net is 803888 bytes, expected 853136"},
  };
  for (const Rejection& c : cases) EXPECT_EQ(parse_error(c.image), c.message) << c.what;
}

TEST(ParseNetwork, OutputWeightsMustStayWithin127) {
  const size_t output_weights = 24 + 786432 + 1024;
  // -128 fits in 8 bits and is still refused, since the range is symmetric. The absolute value of
  // -32768 does not fit in 16 bits, so a check that takes it there could let it pass.
  for (int16_t w : {-128, 128, -32768, 32767}) {
    // The first weight of bucket 0 and the last of bucket 7, index 8191, so a scan that stops
    // short of either end is noticed.
    for (size_t index : {size_t{0}, size_t{8 * 1024 - 1}}) {
      std::vector<uint8_t> image = make_image({});
      put_i16(image, output_weights + 2 * index, w);
      // The literal is split after \xB1 because a hex escape takes in all hex digits that follow,
      // and 127 would become part of it. C2 B1 is the plus-minus sign in UTF-8.
      EXPECT_EQ(parse_error(image), "an output weight is outside \xC2\xB1" "127") << w << " at " << index;
    }
  }
  std::vector<uint8_t> image = make_image({});
  put_i16(image, output_weights, -127);
  put_i16(image, output_weights + 2, 127);
  EXPECT_EQ(parse_error(image), "");
}

// The 8-bit copy of the feature weights is kept exactly when every weight
// fits in 8 bits, and then holds the same values.
TEST(ParseNetwork, KeepsAnEightBitCopyOnlyWhenEveryWeightFits) {
  const size_t feature_weights = 24;
  // Two buckets of 393216 weights make 786432, so the last has index 786431 and starts at byte 24
  // + 1572862.
  const size_t last = feature_weights + 2 * (2 * 786432 / 2 - 1);  // the last weight of two king buckets
  struct Case {
    int16_t first, last;
    bool narrow;
  };
  // One weight out of range at either end is enough to lose the copy: -129 is tried in the first
  // place, 128 in the last.
  const Case cases[] = {{0, 0, true},      {-128, 127, true}, {127, -128, true},
                        {-129, 0, false},  {0, 128, false},   {-32768, 0, false}, {0, 32767, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> image = make_image({.kings = 2});
    put_i16(image, feature_weights, c.first);
    put_i16(image, last, c.last);
    NetworkResult r = parse_network(image);
    // ASSERT leaves the test when parsing fails, so the reference below is not taken from a null
    // pointer.
    ASSERT_NE(r.network, nullptr) << r.error;
    const Network& net = *r.network;
    ASSERT_EQ(!net.narrow_feature_weights.empty(), c.narrow) << c.first << ", " << c.last;
    if (!c.narrow) continue;
    ASSERT_EQ(net.narrow_feature_weights.size(), net.feature_weights.size());
    EXPECT_TRUE(std::equal(net.feature_weights.begin(), net.feature_weights.end(), net.narrow_feature_weights.begin()));
    // Bucket 1, row 767, element 511 is index (768 + 767) * 512 + 511 = 786431, the weight written
    // at last.
    EXPECT_EQ(net.narrow_feature_row(1, 767)[511], c.last);
  }
}

TEST(ParseNetwork, OlderVersionsTakeTheDefaults) {
  struct Case {
    Shape shape;
    uint32_t outputs, kings, scale;
  };
  // The first three shapes carry values that would be refused if they were read as header fields,
  // such as scale 7, or kings 3 in versions 1 and 2. They must be passed over in favour of 1
  // output, 1 king bucket and scale 64.
  const Case cases[] = {
      {{.version = '1', .outputs = 3, .kings = 3, .scale = 7}, 1, 1, 64},
      {{.version = '2', .outputs = 4, .kings = 3, .scale = 7}, 4, 1, 64},
      {{.version = '3', .outputs = 2, .kings = 4, .scale = 7}, 2, 4, 64},
      {{.version = '4', .outputs = 32, .kings = 2, .scale = 256}, 32, 2, 256},
      {{.version = '4', .outputs = 1, .kings = 1, .scale = 32}, 1, 1, 32},
  };
  for (const Case& c : cases) {
    NetworkResult r = parse_network(make_image(c.shape));
    ASSERT_TRUE(r.network) << r.error;
    EXPECT_EQ(r.network->output_buckets, c.outputs);
    EXPECT_EQ(r.network->king_buckets, c.kings);
    EXPECT_EQ(r.network->output_scale, c.scale);
    EXPECT_EQ(r.network->feature_weights.size(), c.kings * 393216u);
    EXPECT_EQ(r.network->feature_biases.size(), 512u);
    EXPECT_EQ(r.network->output_weights.size(), c.outputs * 1024u);
    EXPECT_EQ(r.network->output_biases.size(), c.outputs);
  }
}

TEST(ParseNetwork, CopiesEachBlockLittleEndian) {
  Shape shape{.version = '3', .outputs = 2, .kings = 2};
  std::vector<uint8_t> image = make_image(shape);
  // Offsets for a 20-byte version 3 header. The weights of both output buckets come first and
  // their biases follow together, so the biases are not interleaved with the weights.
  const size_t h = 20, biases = h + 2 * 786432, outputs = biases + 1024, output_biases = outputs + 2 * 2048;
  ASSERT_EQ(image.size(), output_biases + 8);
  put_i16(image, h, -2);                             // first feature weight
  // The two bytes differ, so a swapped read would give 0x3412. The values on either side of each
  // block border also show a block that is copied from a shifted offset.
  put_i16(image, biases - 2, 0x1234);                // last feature weight
  put_i16(image, biases, -32768);                    // first bias
  put_i16(image, outputs - 2, 32767);                // last bias
  // Bucket 1 starts after the 1024 weights of bucket 0, which is 2048 bytes into the block.
  put_i16(image, outputs + 2 * 1024, -127);          // bucket 1, first weight
  put_u32(image, output_biases, 0x80000000u);        // bucket 0 bias
  put_u32(image, output_biases + 4, 0x00010203u);    // bucket 1 bias
  NetworkResult r = parse_network(image);
  ASSERT_TRUE(r.network) << r.error;
  const Network& n = *r.network;
  EXPECT_EQ(n.feature_weights.front(), -2);
  EXPECT_EQ(n.feature_weights.back(), 0x1234);
  EXPECT_EQ(n.feature_row(1, 767)[511], 0x1234);
  EXPECT_EQ(n.feature_biases.front(), -32768);
  EXPECT_EQ(n.feature_biases.back(), 32767);
  EXPECT_EQ(n.output_weights[1024], -127);
  EXPECT_EQ(n.output_biases[0], INT32_MIN);
  EXPECT_EQ(n.output_biases[1], 0x00010203);
}

// The 8-bit copy of the feature weights is not compared, because random_network does not fill it.
void expect_same_network(const Network& a, const Network& b, const std::string& what) {
  EXPECT_EQ(a.output_buckets, b.output_buckets) << what;
  EXPECT_EQ(a.king_buckets, b.king_buckets) << what;
  EXPECT_EQ(a.output_scale, b.output_scale) << what;
  EXPECT_TRUE(a.feature_weights == b.feature_weights) << what;
  EXPECT_TRUE(a.feature_biases == b.feature_biases) << what;
  EXPECT_TRUE(a.output_weights == b.output_weights) << what;
  EXPECT_TRUE(a.output_biases == b.output_biases) << what;
}

TEST(WriteNetwork, ParsesBackToTheSameRecord) {
  struct Case {
    uint32_t kings, outputs, scale;
  };
  // Together the cases use each king bucket count (1, 2, 4), each scale and each divisor of 32 as
  // the number of output buckets.
  const Case cases[] = {{1, 1, 32}, {1, 8, 128}, {2, 2, 64}, {2, 32, 256}, {4, 4, 128}, {4, 16, 32}, {4, 32, 64}};
  uint64_t seed = 1;
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.kings) + " king buckets, " + std::to_string(c.outputs) +
                             " output buckets, scale " + std::to_string(c.scale);
    std::shared_ptr<const Network> net = testing::random_network(c.kings, c.outputs, c.scale, seed++);
    const std::vector<uint8_t> image = write_network(*net);
    EXPECT_EQ(image.size(), network_image_size(24, c.kings, c.outputs)) << what;
    NetworkResult r = parse_network(image);
    ASSERT_TRUE(r.network) << what << ": " << r.error;
    expect_same_network(*r.network, *net, what);
  }
}

TEST(WriteNetwork, HeaderAndBlocksAreLittleEndian) {
  // random_network hands out a pointer to const, so the record is copied before single values are
  // changed.
  Network n = *testing::random_network(2, 4, 256, 9);
  n.feature_weights.front() = -2;
  n.feature_biases.back() = 0x1234;
  n.output_weights.front() = -127;
  n.output_biases.back() = INT32_MIN + 5;
  const std::vector<uint8_t> image = write_network(n);
  const std::vector<uint8_t> header(image.begin(), image.begin() + 24);
  // After the magic and the digit 4 come 512 (00 02 00 00), 4 outputs, 2 king buckets and scale
  // 256 (00 01 00 00).
  EXPECT_EQ(header, (std::vector<uint8_t>{'K', 'E', 'L', 'P', 'A', 'N', 'N', '4', 0, 2, 0, 0,
                                          4, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0}));
  const size_t biases = 24 + 2 * 786432, outputs = biases + 1024;
  EXPECT_EQ(image[24], 0xFE);
  EXPECT_EQ(image[25], 0xFF);
  EXPECT_EQ(image[outputs - 2], 0x34);
  EXPECT_EQ(image[outputs - 1], 0x12);
  // -127 is 0xFF81 in 16 bits, so 81 comes first. In the same way INT32_MIN + 5 is 0x80000005 and
  // ends the image as 05 00 00 80.
  EXPECT_EQ(image[outputs], 0x81);
  EXPECT_EQ(image[outputs + 1], 0xFF);
  EXPECT_EQ(std::vector<uint8_t>(image.end() - 4, image.end()), (std::vector<uint8_t>{0x05, 0, 0, 0x80}));
}

// This can hold only while the built-in image has the version 4 header that write_network
// produces; an image with an older header would come back with different bytes.
TEST(WriteNetwork, BuiltinImageComesBackByteForByte) {
  std::span<const uint8_t> image = builtin_network_image();
  EXPECT_TRUE(write_network(*builtin_network()) == std::vector<uint8_t>(image.begin(), image.end()));
}

class NetworkFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tevo_net_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that never reached TearDown may have left, since the tests below count the
    // files in the folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Replaces an existing file of that name. The stream is closed when the function returns, so the
  // bytes are on file before a caller passes the path on.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir;
};

TEST_F(NetworkFile, LoadsAValidImage) {
  NetworkResult r = load_network_file(write("good.net", make_image({.outputs = 16, .kings = 4, .scale = 32})));
  ASSERT_TRUE(r.network) << r.error;
  EXPECT_EQ(r.network->output_buckets, 16u);
  EXPECT_EQ(r.network->king_buckets, 4u);
  EXPECT_EQ(r.network->output_scale, 32u);
}

TEST_F(NetworkFile, BuiltinImageReadBackFromAFileIsTheSameNetwork) {
  std::span<const uint8_t> image = builtin_network_image();
  NetworkResult r = load_network_file(write("builtin.net", std::vector<uint8_t>(image.begin(), image.end())));
  ASSERT_TRUE(r.network) << r.error;
  std::shared_ptr<const Network> builtin = builtin_network();
  EXPECT_EQ(r.network->feature_weights, builtin->feature_weights);
  EXPECT_EQ(r.network->feature_biases, builtin->feature_biases);
  EXPECT_EQ(r.network->output_weights, builtin->output_weights);
  EXPECT_EQ(r.network->output_biases, builtin->output_biases);
}

TEST_F(NetworkFile, ParserMessagesCarryNoPath) {
  // With 100 bytes the header is complete, so the expected size follows from its fields: 803896.
  EXPECT_EQ(load_network_file(write("short.net", make_image({}, 100))).error, "the net is 100 bytes, expected 803896");
  EXPECT_EQ(load_network_file(write("empty.net", {})).error, "not a Kelpa net");
}

TEST_F(NetworkFile, MissingFileAndDirectoryGiveTheSystemText) {
  std::string missing = (dir / "no such.net").string();
  EXPECT_EQ(load_network_file(missing).error, missing + ": No such file or directory");
  std::string folder = dir.string();
  NetworkResult r = load_network_file(folder);
  EXPECT_FALSE(r.network);
  // The system's wording for a folder is left open: only the path prefix and at least one
  // character after it are required.
  EXPECT_EQ(r.error.rfind(folder + ": ", 0), 0u) << r.error;
  EXPECT_GT(r.error.size(), folder.size() + 2);
}

TEST_F(NetworkFile, NamesOutsideAsciiAreTakenAsUtf8) {
  // Folders and files named in other scripts, as an interface's file dialog
  // passes them on: UTF-8 bytes, whatever the system's own code page.
  const std::vector<uint8_t> image = make_image({.outputs = 16, .kings = 4, .scale = 32});
  // The names need two, three and four bytes per character in UTF-8; the last lies outside the
  // 16-bit range.
  for (const std::u8string folder : {u8"r\u00e9", u8"\u30cd\u30c3\u30c8", u8"\U0001F600 nets"}) {
    const std::filesystem::path file = dir / folder / u8"r\u00e9seau.net";
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    const std::u8string name = file.u8string();
    // Copies the UTF-8 bytes one for one into a plain string, without a conversion through the
    // system's code page.
    const std::string path(name.begin(), name.end());
    NetworkResult r = load_network_file(path);
    EXPECT_TRUE(r.network) << path << ": " << r.error;
    EXPECT_EQ(load_network_file(path + ".missing").error.rfind(path + ".missing: ", 0), 0u);
  }
  // Bytes that are not UTF-8 name no file: an error, never an exception.
  const std::string bad = (dir / "x").string() + "\xff\xfe.net";
  NetworkResult r = load_network_file(bad);
  EXPECT_FALSE(r.network);
  EXPECT_EQ(r.error.rfind(bad + ": ", 0), 0u) << r.error;
}

TEST_F(NetworkFile, HugeFileIsJudgedWithoutReadingIt) {
  // Sparse files: no disk space is used for the holes.
  std::string huge = write("huge.net", make_image({}, 24));
  // The size does not fit in 32 bits: cut to 32 bits it would be reported as 705032704.
  std::filesystem::resize_file(huge, 5'000'000'000ull);
  EXPECT_EQ(load_network_file(huge).error, "the net is 5000000000 bytes, expected 803896");

  std::string junk = write("junk.net", {'x', 'y'});
  // Larger than the largest net, 3212440 bytes, yet the wrong magic is what gets reported.
  std::filesystem::resize_file(junk, 4'000'000ull);
  EXPECT_EQ(load_network_file(junk).error, "not a Kelpa net");

  std::string bad_header = write("scale.net", make_image({.scale = 48}, 24));
  // One byte over the limit, and the bad scale still comes ahead of the size.
  std::filesystem::resize_file(bad_header, MAX_NETWORK_IMAGE_SIZE + 1);
  EXPECT_EQ(load_network_file(bad_header).error, "an output scale of 48: this build knows 32, 64, 128 and 256");
}

TEST_F(NetworkFile, EndlessStreamIsCutOff) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  NetworkResult r = load_network_file("/dev/zero");
  EXPECT_FALSE(r.network);
  // The limit is the largest legal image: 24 + 4 * 786432 + 1024 + 32 * 2052 = 3212440 bytes. The
  // zeros would also fail as a header, but the length is reported, and with the path.
  EXPECT_EQ(r.error, "/dev/zero: longer than any net (3212440 bytes)");
}

TEST_F(NetworkFile, SavedNetworkLoadsBackAndReplacesTheOldFile) {
  const std::string path = (dir / "saved.net").string();
  write("saved.net", {'o', 'l', 'd'});
  std::shared_ptr<const Network> net = testing::random_network(4, 8, 64, 11);
  ASSERT_EQ(save_network_file(*net, path), "");
  NetworkResult r = load_network_file(path);
  ASSERT_TRUE(r.network) << r.error;
  expect_same_network(*r.network, *net, path);
  // A single entry means that saving left no second file beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}), 1)
      << "only the image itself is left";
}

TEST_F(NetworkFile, SaveRefusesAnImageTheParserWouldReject) {
  const std::string path = (dir / "kept.net").string();
  write("kept.net", {'o', 'l', 'd'});
  Network too_wide = *testing::random_network(1, 8, 128, 12);
  too_wide.output_weights[100] = 128;
  Network short_biases = *testing::random_network(1, 8, 128, 13);
  // One bias less takes 4 bytes off the image: 803896 - 4 = 803892.
  short_biases.output_biases.pop_back();
  Network three_kings = *testing::random_network(1, 8, 128, 14);
  // The weights still cover one bucket, so the size would be wrong too; the king bucket count is
  // reported first.
  three_kings.king_buckets = 3;
  EXPECT_EQ(save_network_file(too_wide, path), "an output weight is outside \xC2\xB1" "127");
  EXPECT_EQ(save_network_file(short_biases, path), "the net is 803892 bytes, expected 803896");
  EXPECT_EQ(save_network_file(three_kings, path), "3 king buckets: this build knows 1, 2 and 4");
  EXPECT_EQ(std::filesystem::file_size(path), 3u) << "the old file stays";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}), 1);
}

// Saving does not create folders, and the error names the path that the caller gave.
TEST_F(NetworkFile, SaveIntoAMissingFolderGivesTheSystemText) {
  const std::string path = (dir / "no such folder" / "x.net").string();
  EXPECT_EQ(save_network_file(*testing::random_network(1, 1, 64, 15), path), path + ": No such file or directory");
}

}  // namespace
}  // namespace tevo
