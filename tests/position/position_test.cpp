/*
 * Checks that making a move, or passing with a null move, leaves a position whose incrementally
 * kept keys, clocks, castling rights and en passant square are right. Small tests reach a position
 * by FEN or through play and compare single fields with worked values. Two random-game tests then
 * cover the breadth: one recomputes the keys and cross-checks board, sets and FEN after each ply,
 * the other compares make_move and key_after with a slower step-by-step reference. Squares count
 * from a1 = 0 along the ranks, so e2 is 12, e4 is 28 and h8 is 63.
 */
#include <gtest/gtest.h>

#include <random>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "position/position.hpp"
#include "position/zobrist.hpp"
#include "support/board.hpp"

namespace tevo {
namespace {

using testing::fen;

// Takes the position by value and returns the last one reached, so the caller's position stays
// available for comparison. Each text is looked up among the legal moves of the position reached
// so far.
Position play(Position pos, std::initializer_list<const char*> moves) {
  for (const char* text : moves) {
    Move m = find_legal_move(pos, text);
    EXPECT_NE(m, NO_MOVE) << text;
    pos = make_move(pos, m);
  }
  return pos;
}

TEST(Keys, StartPositionAndFirstDraw) {
  EXPECT_EQ(zobrist().piece_square[0][0], 0xDF2661DD1CFC950Aull);
  Position pos = start_position();
  EXPECT_EQ(pos.key, 0xF5A4E7E4590F6E72ull);
  EXPECT_EQ(pos.pawn_key, 0xCF5C806FCC8E9A6Cull);
  EXPECT_EQ(compute_key(pos), pos.key);
}

TEST(MakeMove, DoublePushWithoutCapturerSetsNoEnPassant) {
  const ZobristKeys& z = zobrist();
  Position start = start_position();
  Position pos = play(start, {"e2e4"});
  EXPECT_EQ(pos.ep_square, NO_SQUARE);
  // The pawn leaves e2 (12) for e4 (28) and the side changes. No en passant key enters, because no
  // black pawn stands on d4 or f4 to capture on e3.
  EXPECT_EQ(pos.key, start.key ^ z.piece_square[0][12] ^ z.piece_square[0][28] ^ z.side_key);
  EXPECT_EQ(to_fen(pos), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
}

TEST(MakeMove, EnPassantSquareWhenACaptureIsPossible) {
  Position pos = play(start_position(), {"e2e4", "d7d5", "e4e5", "f7f5"});
  EXPECT_EQ(pos.ep_square, 45u);  // f6
  EXPECT_EQ(pos.key, compute_key(pos));
  EXPECT_NE(pos.key ^ zobrist().en_passant_keys[5], compute_key(pos));
  Position after = play(pos, {"e5f6"});
  // The victim is not on the destination square: white lands on f6 (45) and the pawn removed
  // stands one rank behind it, 45 - 8 = 37.
  EXPECT_EQ(after.board[37], EMPTY);  // the f5 pawn is gone
  EXPECT_EQ(after.halfmove_clock, 0u);
}

TEST(MakeMove, CastlingRightsAndRooks) {
  Position pos = fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 10");
  Position castled = play(pos, {"e1g1"});
  EXPECT_EQ(castled.board[5], make_piece(WHITE, ROOK));
  EXPECT_EQ(castled.board[7], EMPTY);
  // Castling neither captures nor moves a pawn, so the clock runs on from 3 to 4.
  EXPECT_EQ(castled.halfmove_clock, 4u);
  EXPECT_EQ(castled.castling, BLACK_KING_SIDE | BLACK_QUEEN_SIDE);
  Position long_castle = play(castled, {"e8c8"});
  EXPECT_EQ(long_castle.board[59], make_piece(BLACK, ROOK));
  EXPECT_EQ(long_castle.board[56], EMPTY);
  EXPECT_EQ(long_castle.castling, 0);
  EXPECT_EQ(long_castle.fullmove_number, 11u);
  // A rook capture on h8 takes black's king-side right through the to-square.
  Position capture = play(pos, {"h1h8"});
  // One move drops two rights: leaving h1 costs white its king side, and arriving on h8 costs
  // black its own.
  EXPECT_EQ(capture.castling, WHITE_QUEEN_SIDE | BLACK_QUEEN_SIDE);
  EXPECT_EQ(capture.key, compute_key(capture));
}

TEST(MakeMove, PromotionResetsClock) {
  Position pos = fen("8/4P3/8/8/8/8/k7/4K3 w - - 7 40");
  Position promoted = play(pos, {"e7e8n"});
  EXPECT_EQ(promoted.board[60], make_piece(WHITE, KNIGHT));
  EXPECT_EQ(promoted.halfmove_clock, 0u);
  // The promoted pawn was the only one on the board, and a pawn key over no pawns is 0.
  EXPECT_EQ(promoted.pawn_key, 0u);
  EXPECT_EQ(promoted.key, compute_key(promoted));
}

TEST(MakeMove, NullMoveDropsEnPassant) {
  Position pos = play(start_position(), {"e2e4", "d7d5", "e4e5", "f7f5"});
  Position passed = make_null_move(pos);
  EXPECT_EQ(passed.ep_square, NO_SQUARE);
  EXPECT_EQ(passed.side_to_move, BLACK);
  EXPECT_EQ(passed.fullmove_number, pos.fullmove_number);
  EXPECT_EQ(passed.halfmove_clock, pos.halfmove_clock + 1);
  EXPECT_EQ(passed.key, compute_key(passed));
  Position black = make_null_move(passed);
  // A null move by black leaves the move number alone as well, unlike make_move, which raises it
  // after black's turn.
  EXPECT_EQ(black.fullmove_number, pos.fullmove_number);
}

TEST(Attacked, ChecksAndAttackTest) {
  Position pos = fen("4k3/8/8/8/8/8/8/4K2r w - - 0 1");
  EXPECT_TRUE(in_check(pos));
  EXPECT_FALSE(opponent_in_check(pos));
  EXPECT_TRUE(is_attacked(pos, 5, BLACK));
  EXPECT_FALSE(is_attacked(pos, 12, BLACK));
  Position pawns = fen("4k3/8/8/3p4/8/8/8/4K3 w - - 0 1");
  EXPECT_TRUE(is_attacked(pawns, 28, BLACK));   // e4
  EXPECT_TRUE(is_attacked(pawns, 26, BLACK));   // c4
  EXPECT_FALSE(is_attacked(pawns, 43, BLACK));  // d6: pawns attack forwards only
}

// Plays random games and checks that the incrementally kept keys always
// equal the keys computed from scratch, and that the board, bitboards and
// colour sets agree.
TEST(Keys, IncrementalEqualsComputedOverRandomGames) {
  // A fixed seed repeats the same games on every run, so a failing FEN can be reproduced.
  std::mt19937_64 rng(2024);
  for (int game = 0; game < 200; game++) {
    Position pos = start_position();
    for (int ply = 0; ply < 200; ply++) {
      MoveList moves = legal_moves(pos);
      if (moves.count == 0) break;
      Move m = moves[rng() % moves.count];
      // Plies 16, 33, 50 and so on pass instead of playing m. A side in check may not pass, since
      // its king could then be taken.
      if (ply % 17 == 16 && !in_check(pos)) {
        pos = make_null_move(pos);
      } else {
        pos = make_move(pos, m);
      }
      ASSERT_EQ(pos.key, compute_key(pos)) << to_fen(pos);
      ASSERT_EQ(pos.pawn_key, compute_pawn_key(pos)) << to_fen(pos);
      Bitboard all = 0;
      for (Square s = 0; s < 64; s++) {
        if (pos.board[s] == EMPTY) continue;
        all |= bit(s);
        ASSERT_TRUE(pos.pieces[kind_of(pos.board[s])] & pos.colours[colour_of(pos.board[s])] & bit(s));
      }
      // The loop above proves that each piece on the board is in its sets; this proves that the
      // occupied set holds no further squares.
      ASSERT_EQ(all, pos.occupied());
      ASSERT_EQ(pos.colours[WHITE] & pos.colours[BLACK], 0u);
      // The FEN written for the position reads back to the same position.
      Position again = fen(to_fen(pos).c_str());
      ASSERT_EQ(again.key, pos.key) << to_fen(pos);
      // The text also covers the two move counters, which do not enter the key.
      ASSERT_EQ(to_fen(again), to_fen(pos));
    }
  }
}

// make_move step by step through the public put_piece and remove_piece,
// which check every square: the reference the fast path is compared with.
Position make_move_by_steps(const Position& pos, Move m) {
  const ZobristKeys& z = zobrist();
  const Colour us = pos.side_to_move, them = us ^ 1;
  const Square from = from_sq(m), to = to_sq(m);
  const uint32_t flags = flags_of(m);
  const Piece moved = pos.board[from];
  Position next = pos;
  // The old en passant right lasts one move only, so its file key is taken out before a new square
  // can be set below.
  if (next.ep_square != NO_SQUARE) {
    next.key ^= z.en_passant_keys[file_of(static_cast<Square>(next.ep_square))];
    next.ep_square = NO_SQUARE;
  }
  next.halfmove_clock = (is_capture(m) || kind_of(moved) == PAWN) ? 0 : next.halfmove_clock + 1;
  // The victim goes first, since the destination must be empty before put_piece fills it. Piece
  // keys are not touched here: put_piece and remove_piece have to keep both key and pawn_key.
  if (flags == EN_PASSANT)
    remove_piece(next, us == WHITE ? to - 8 : to + 8);
  else if (is_capture(m))
    remove_piece(next, to);
  remove_piece(next, from);
  put_piece(next, is_promotion(m) ? make_piece(us, promotion_kind(m)) : moved, to);
  // Offsets from the king's square serve both colours: from e1 (4) the rook goes 7 to 5 here, and
  // 0 to 3 on the queen side.
  if (flags == KING_CASTLE) put_piece(next, remove_piece(next, from + 3), from + 1);
  if (flags == QUEEN_CASTLE) put_piece(next, remove_piece(next, from - 4), from - 1);
  const uint8_t old_rights = next.castling;
  // Each mask clears the rights tied to a king or rook home square, whether a piece leaves it or
  // is captured there. For h1h8 with all rights, 15 & 14 & 11 = 10, both queen sides.
  for (const auto& [square, mask] : {std::pair{0u, 13}, {4u, 12}, {7u, 14}, {56u, 7}, {60u, 3}, {63u, 11}})
    if (square == from || square == to) next.castling &= mask;
  // With unchanged rights the two keys are equal and cancel out.
  next.key ^= z.castling_keys[old_rights] ^ z.castling_keys[next.castling];
  if (flags == DOUBLE_PUSH) {
    const Square candidate = (from + to) / 2;
    // Attacks of our own pawn from the skipped square are exactly the squares an enemy pawn could
    // capture from: for e2e4 the candidate is (12 + 28) / 2 = 20, giving d4 and f4. A pinned enemy
    // pawn still counts.
    if (pawn_attacks(us, candidate) & next.pieces_of(them, PAWN)) {
      next.ep_square = candidate;
      next.key ^= z.en_passant_keys[file_of(candidate)];
    }
  }
  if (us == BLACK) next.fullmove_number++;
  next.side_to_move = static_cast<uint8_t>(them);
  next.key ^= z.side_key;
  return next;
}

// Every field of make_move's result, and the key that key_after computes
// without making the move, equal the step-by-step reference, for
// every pseudo-legal move (those that leave the king attacked too) of
// positions from random games, which castle, promote and take en passant.
TEST(MakeMove, EqualsTheStepByStepReferenceOverRandomGames) {
  std::mt19937_64 rng(4711);
  int castles = 0, promotions = 0, en_passant = 0;
  for (int game = 0; game < 300; game++) {
    // Odd games start from a position where both sides can soon castle, even ones from the initial
    // position.
    Position pos = fen(game % 2 ? "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
                                : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    for (int ply = 0; ply < 150; ply++) {
      MoveList pseudo;
      generate_moves(pos, pseudo);
      for (const Move m : pseudo) {
        const Position fast = make_move(pos, m), steps = make_move_by_steps(pos, m);
        ASSERT_EQ(fast.board, steps.board) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(fast.pieces, steps.pieces) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(fast.colours, steps.colours) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(fast.ep_square, steps.ep_square) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(fast.key, steps.key) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(key_after(pos, m), steps.key) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(fast.pawn_key, steps.pawn_key) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(fast.halfmove_clock, steps.halfmove_clock) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(fast.fullmove_number, steps.fullmove_number) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(fast.castling, steps.castling) << to_fen(pos) << " " << move_text(m);
        ASSERT_EQ(fast.side_to_move, steps.side_to_move) << to_fen(pos) << " " << move_text(m);
        // These count moves compared, not moves played, so one castling move available over
        // several plies counts each time.
        castles += flags_of(m) == KING_CASTLE || flags_of(m) == QUEEN_CASTLE;
        promotions += is_promotion(m);
        en_passant += flags_of(m) == EN_PASSANT;
      }
      const MoveList legal = legal_moves(pos);
      if (legal.count == 0) break;
      pos = make_move(pos, legal[rng() % legal.count]);
    }
  }
  // Without these floors the test could pass while hardly meeting the special moves, where the two
  // paths have the most to differ in.
  EXPECT_GT(castles, 100);
  EXPECT_GT(promotions, 100);
  EXPECT_GT(en_passant, 100);
}

}  // namespace
}  // namespace tevo
