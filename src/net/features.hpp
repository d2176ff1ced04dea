// The network's inputs and its fixed-point arithmetic: which input a piece
// on a square feeds from each side's point of view, the king bucket and
// mirror that pick the weights, the output bucket by piece count, and the
// integer scales that turn the output neuron's sum into centipawns. Needs
// nothing but the core types, so a program that builds or trains networks
// computes exactly what the engine computes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "types/score.hpp"
#include "types/types.hpp"

namespace tevo {

constexpr uint32_t HIDDEN_SIZE = 512;    // hidden neurons per perspective
constexpr uint32_t FEATURE_COUNT = 768;  // 2 sides x 6 kinds x 64 squares
constexpr uint32_t MAX_OUTPUT_BUCKETS = 32;
constexpr uint32_t MAX_KING_BUCKETS = 4;

// Fixed point. A network trained in floating point, with hidden values h
// (activation clamp(h, 0, 1) squared), output weights w and output bias b,
// is stored as
//   feature weights and biases: round(x x QA), 16-bit;
//   output weights:             round(w x output_scale), within +-OUTPUT_WEIGHT_LIMIT;
//   output bias:                round(b x QA x output_scale).
// The integer output (S / QA + bias) x EVAL_SCALE / (QA x output_scale),
// where S = sum of clamp(hidden, 0, QA)^2 x weight, is then EVAL_SCALE x
// (sum of a^2 w + b): the float output in units of EVAL_SCALE centipawns
// (before the engine's netscale percentage).
constexpr int32_t QA = 255;                   // hidden value that stands for an activation of 1
constexpr int64_t EVAL_SCALE = 400;           // centipawns per unit of float output
constexpr int32_t OUTPUT_WEIGHT_LIMIT = 127;  // QA x 127 fits 16 bits, so clipped x weight is exact there
constexpr std::array<uint32_t, 4> OUTPUT_SCALES = {32, 64, 128, 256};  // output scales an image may declare

constexpr bool is_output_scale(uint32_t scale) {
  return std::find(OUTPUT_SCALES.begin(), OUTPUT_SCALES.end(), scale) != OUTPUT_SCALES.end();
}

// Output buckets split the piece counts evenly, so their number divides 32.
constexpr bool is_output_bucket_count(uint32_t buckets) {
  return buckets >= 1 && buckets <= MAX_OUTPUT_BUCKETS && MAX_OUTPUT_BUCKETS % buckets == 0;
}

constexpr bool is_king_bucket_count(uint32_t buckets) { return buckets == 1 || buckets == 2 || buckets == 4; }

// A perspective's king bucket and whether its board is mirrored left to right.
struct KingBucket {
  uint32_t bucket = 0;
  bool mirrored = false;

  bool operator==(const KingBucket&) const = default;
};

// Bucket and mirror of perspective p whose own king stands on king_square,
// for a network with 1, 2 or 4 king buckets. The perspective always looks
// from its own first rank; with more than one bucket a king on files e-h
// mirrors the board so that the king is always on files a-d. Two buckets:
// back rank or not. Four: back rank on a, b (and g, h) or on c, d (e, f),
// second rank, anything higher.
constexpr KingBucket king_bucket(uint32_t king_buckets, Colour perspective, Square king_square) {
  KingBucket kb;
  if (king_buckets <= 1) return kb;
  Square k = perspective == BLACK ? king_square ^ 56 : king_square;
  kb.mirrored = file_of(k) >= 4;
  if (kb.mirrored) k ^= 7;
  if (king_buckets == 2) {
    kb.bucket = k < 8 ? 0 : 1;
  } else if (rank_of(k) == 0) {
    kb.bucket = (file_of(k) == 2 || file_of(k) == 3) ? 1 : 0;
  } else {
    kb.bucket = rank_of(k) == 1 ? 2 : 3;
  }
  return kb;
}

// Square s as seen from perspective p: flipped vertically for black, then
// mirrored when the perspective is mirrored.
constexpr Square view_square(Square s, Colour perspective, bool mirrored) {
  return (perspective == BLACK ? s ^ 56 : s) ^ (mirrored ? 7 : 0);
}

// Input index 0..767 of a piece of colour c and kind t on s for perspective
// p: the perspective's own pieces first, then the other side's; by kind,
// then by viewed square.
constexpr uint32_t feature_index(Colour perspective, bool mirrored, Colour c, PieceKind t, Square s) {
  return (c != perspective ? 384 : 0) + t * 64 + view_square(s, perspective, mirrored);
}

// Position of the first of the 512 weights of feature f in king bucket k
// within the feature weights.
constexpr size_t feature_offset(uint32_t king_bucket, uint32_t feature) {
  return (static_cast<size_t>(king_bucket) * FEATURE_COUNT + feature) * HIDDEN_SIZE;
}

// The inputs of one perspective of a board: the king bucket that selects
// the weights, and the feature of every piece in ascending square order.
struct PerspectiveFeatures {
  KingBucket king;
  std::array<uint16_t, 64> features{};
  uint32_t count = 0;
};

// Board: one piece code per square, EMPTY where none. Without a king of the
// perspective's colour the bucket is 0, unmirrored; with several, the lowest
// square counts.
constexpr PerspectiveFeatures board_features(std::span<const uint8_t, 64> board, Colour perspective,
                                             uint32_t king_buckets) {
  PerspectiveFeatures out;
  const Piece own_king = make_piece(perspective, KING);
  for (Square s = 0; s < 64; ++s) {
    if (board[s] == own_king) {
      out.king = king_bucket(king_buckets, perspective, s);
      break;
    }
  }
  for (Square s = 0; s < 64; ++s) {
    const Piece p = board[s];
    if (p == EMPTY) continue;
    out.features[out.count++] =
        static_cast<uint16_t>(feature_index(perspective, out.king.mirrored, colour_of(p), kind_of(p), s));
  }
  return out;
}

// Output bucket for n occupied squares (kings included): the buckets share
// the counts 2..33 evenly, anything beyond lands in the last.
// Both counts are powers of two, so the division by the counts a bucket
// spans is a shift.
constexpr uint32_t output_bucket(uint32_t output_buckets, int piece_count) {
  static_assert(std::has_single_bit(MAX_OUTPUT_BUCKETS));
  uint32_t over = piece_count > 2 ? static_cast<uint32_t>(piece_count - 2) : 0;
  uint32_t bucket = over >> (std::countr_zero(MAX_OUTPUT_BUCKETS) - std::countr_zero(output_buckets));
  return bucket < output_buckets - 1 ? bucket : output_buckets - 1;
}

// A hidden value as the output layer sees it: clipped to 0..QA.
constexpr int32_t clipped_hidden(int16_t value) { return value < 0 ? 0 : (value > QA ? QA : value); }

// The raw score from the output neuron's exact sum S (see above) and its
// bias: (S / QA + bias) x EVAL_SCALE / (QA x output_scale), both divisions
// truncating toward zero.
// One case per declared scale, so that every division is by a constant,
// which the compiler turns into a multiplication with the same quotient.
constexpr int64_t output_raw_score(int64_t sum, int32_t bias, uint32_t output_scale) {
  const int64_t scaled = (sum / QA + bias) * EVAL_SCALE;
  switch (output_scale) {
    case 32: return scaled / (QA * 32);
    case 64: return scaled / (QA * 64);
    case 128: return scaled / (QA * 128);
    case 256: return scaled / (QA * 256);
    default: return scaled / (QA * static_cast<int64_t>(output_scale));
  }
}

// raw x netscale / 100, truncated toward zero, clamped to +-EVAL_LIMIT.
constexpr int32_t scale_network_score(int64_t raw, int32_t netscale) {
  // In 64 bits: a raw score near its extreme times a large netscale would
  // overflow 32 bits, and every score that fits comes out the same.
  int64_t scaled = raw * netscale / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(scaled, -EVAL_LIMIT, EVAL_LIMIT));
}

}  // namespace tevo
