// One training position as the trainer keeps it (32 bytes, so a shuffle
// buffer of millions fits in memory), and the network inputs drawn from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "position/position.hpp"
#include "train/parameters.hpp"

namespace tevo {

struct TrainingSample {
  uint64_t occupied = 0;              // one bit per occupied square
  std::array<uint8_t, 16> pieces{};   // piece codes of the occupied squares in ascending order, two a byte
  int16_t score = 0;                  // the search's score, side to move's view
  uint8_t result = 1;                 // side to move's view: 0 lost, 1 draw, 2 won
  uint8_t side_to_move = WHITE;

  bool operator==(const TrainingSample&) const = default;
};
static_assert(sizeof(TrainingSample) == 32);

// The sample of a position with the record's score and result (both from
// white's view, as the records store them).
TrainingSample make_sample(const Position& pos, int16_t white_score, uint8_t white_result);

// The board of a sample, one piece code per square, EMPTY where none.
std::array<uint8_t, 64> sample_board(const TrainingSample& sample);

// Game result of a sample for its side to move: 1, 0.5 or 0.
inline double sample_result(const TrainingSample& sample) { return sample.result / 2.0; }

// The inputs of one position: for each perspective (the side to move's
// first) the weight rows of its pieces, a row being king bucket x 768 +
// feature; and the output bucket.
struct PositionInputs {
  std::array<std::array<uint16_t, 32>, 2> rows{};
  uint32_t count = 0;   // pieces on the board, rows per perspective
  uint32_t bucket = 0;  // output bucket
};

// Through the engine's own feature rules (board_features, output_bucket).
// False for a board with more than 32 pieces, which no game reaches.
bool position_inputs(std::span<const uint8_t, 64> board, Colour side_to_move, const NetworkShape& shape,
                     PositionInputs& inputs);
bool sample_inputs(const TrainingSample& sample, const NetworkShape& shape, PositionInputs& inputs);

}  // namespace tevo
