// The network record, the reading of KELPANN images (versions 1 to 4 of one
// little-endian layout) and the writing of version 4 images.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/features.hpp"

namespace tevo {

// One parsed image. Immutable once built, shared by reference counting.
struct Network {
  std::vector<int16_t> feature_weights;  // king_buckets x 768 rows of 512
  std::vector<int16_t> feature_biases;   // 512
  std::vector<int16_t> output_weights;   // output_buckets x 1024 (side to move's 512 first)
  std::vector<int32_t> output_biases;    // output_buckets
  uint32_t output_buckets = 1;           // 1..32, a divisor of 32
  uint32_t king_buckets = 1;             // 1, 2 or 4
  uint32_t output_scale = 64;            // 32, 64, 128 or 256

  // The feature weights again in 8 bits, kept only when every one of them
  // fits (trained networks are clipped so): an incremental update then reads
  // half the bytes, and the rows stay in cache. Empty otherwise.
  std::vector<int8_t> narrow_feature_weights;

  // The 512 weights of feature f in king bucket k.
  const int16_t* feature_row(uint32_t king_bucket, uint32_t feature) const {
    return feature_weights.data() + feature_offset(king_bucket, feature);
  }
  const int8_t* narrow_feature_row(uint32_t king_bucket, uint32_t feature) const {
    return narrow_feature_weights.data() + feature_offset(king_bucket, feature);
  }
};

// Fills narrow_feature_weights when every feature weight lies in -128..127,
// empties it otherwise. parse_network calls it; a record built by hand uses
// the 16-bit rows until it is called.
void keep_narrow_weights(Network& net);

// Either a network or the one-line message saying why there is none.
struct NetworkResult {
  std::shared_ptr<const Network> network;
  std::string error;
};

// Image size for a header of this length and these bucket counts.
uint64_t network_image_size(uint64_t header_length, uint64_t king_buckets, uint64_t output_buckets);

// The largest image any valid header can describe (version 4, 4 king buckets,
// 32 output buckets).
constexpr uint64_t MAX_NETWORK_IMAGE_SIZE = 24 + 4ull * 786432 + 1024 + 32ull * 2052;

// Validates an image and copies its blocks into a new record.
NetworkResult parse_network(std::span<const uint8_t> image);

// Reads a whole file and parses it; "path: reason" when the file cannot be read.
NetworkResult load_network_file(const std::string& path);

// The version 4 image of a record: the header (512 neurons, the record's
// bucket counts and output scale), then its four arrays as they are. For a
// record whose arrays have the sizes its counts call for, parse_network
// gives the same record back.
std::vector<uint8_t> write_network(const Network& net);

// Writes the image to `path` through replace_file, so the file is never
// seen half written. Returns "" on success, the parser's message when the
// image would not load (nothing is written), or "path: reason" when the file
// cannot be written.
std::string save_network_file(const Network& net, const std::string& path);

}  // namespace tevo
