/*
 * Packs positions into compact samples and turns boards or samples into the network's row numbers.
 * Piece codes take four bits each, in ascending square order with the low half of a byte first, so
 * packing and unpacking must walk the occupied bits alike. The two input builders number rows the
 * same way, one from a board and one straight from a sample, and both report failure by returning
 * false.
 */
#include "train/inputs.hpp"

namespace tevo {

TrainingSample make_sample(const Position& pos, int16_t white_score, uint8_t white_result) {
  TrainingSample s;
  s.occupied = pos.occupied();
  uint32_t n = 0;
  for (Bitboard b = s.occupied; b && n < 32; ++n) {
    const Square sq = pop_lsb(b);
    // The pieces start zeroed, so OR is enough: the third piece (n = 2) takes the low half of byte
    // 1, the fourth its high half.
    s.pieces[n / 2] |= static_cast<uint8_t>(pos.board[sq] << (4 * (n % 2)));
  }
  s.side_to_move = static_cast<uint8_t>(pos.side_to_move);
  // -32768 cannot occur (records clamp to +-32767), so negating is safe.
  s.score = pos.side_to_move == WHITE ? white_score : static_cast<int16_t>(-white_score);
  // A white win, 2, becomes 0 for black, and a draw stays 1.
  s.result = pos.side_to_move == WHITE ? white_result : static_cast<uint8_t>(2 - white_result);
  return s;
}

std::array<uint8_t, 64> sample_board(const TrainingSample& sample) {
  std::array<uint8_t, 64> board;
  board.fill(static_cast<uint8_t>(EMPTY));
  uint32_t n = 0;
  for (Bitboard b = sample.occupied; b && n < 32; ++n)
    board[pop_lsb(b)] = static_cast<uint8_t>((sample.pieces[n / 2] >> (4 * (n % 2))) & 15);
  return board;
}

bool position_inputs(std::span<const uint8_t, 64> board, Colour side_to_move, const NetworkShape& shape,
                     PositionInputs& inputs) {
  for (uint32_t side = 0; side < 2; ++side) {
    const Colour perspective = side == 0 ? side_to_move : side_to_move ^ 1;
    const PerspectiveFeatures f = board_features(board, perspective, shape.king_buckets);
    if (f.count > 32) return false;
    inputs.count = f.count;
    for (uint32_t i = 0; i < f.count; ++i)
      inputs.rows[side][i] = static_cast<uint16_t>(f.king.bucket * FEATURE_COUNT + f.features[i]);
  }
  inputs.bucket = output_bucket(shape.output_buckets, static_cast<int>(inputs.count));
  return true;
}

bool sample_inputs(const TrainingSample& sample, const NetworkShape& shape, PositionInputs& inputs) {
  // The pieces straight from the sample, in ascending square order as
  // board_features lists them, without building the board.
  const uint32_t count = static_cast<uint32_t>(std::popcount(sample.occupied));
  // Checked before unpacking because the arrays below have 32 places; on false, inputs is left as
  // it was.
  if (count > 32) return false;
  Square squares[32];
  uint8_t pieces[32];
  Square kings[2] = {NO_SQUARE, NO_SQUARE};
  uint32_t n = 0;
  for (Bitboard b = sample.occupied; b; ++n) {
    squares[n] = pop_lsb(b);
    pieces[n] = static_cast<uint8_t>((sample.pieces[n / 2] >> (4 * (n % 2))) & 15);
    // Four bits can also hold 12 to 15, which are no piece codes.
    if (pieces[n] > 11) return false;
    if (kind_of(pieces[n]) == KING && kings[colour_of(pieces[n])] == NO_SQUARE)
      kings[colour_of(pieces[n])] = squares[n];
  }
  for (uint32_t side = 0; side < 2; ++side) {
    const Colour perspective = side == 0 ? sample.side_to_move : sample.side_to_move ^ 1;
    const KingBucket king = kings[perspective] == NO_SQUARE
                                ? KingBucket{}
                                : king_bucket(shape.king_buckets, perspective, kings[perspective]);
    // King bucket 2 starts at row 1536, so feature 10 there is row 1546.
    const uint32_t base = king.bucket * FEATURE_COUNT;
    for (uint32_t i = 0; i < count; ++i)
      inputs.rows[side][i] = static_cast<uint16_t>(
          base + feature_index(perspective, king.mirrored, colour_of(pieces[i]), kind_of(pieces[i]), squares[i]));
  }
  inputs.count = count;
  inputs.bucket = output_bucket(shape.output_buckets, static_cast<int>(count));
  return true;
}

}  // namespace tevo
