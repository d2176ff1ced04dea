#include "position/position.hpp"

#include <utility>

#include "position/fen.hpp"
#include "position/zobrist.hpp"
#include "types/assert.hpp"
#include "types/fatal.hpp"

namespace tevo {

namespace {

// Rights kept when a piece leaves or lands on a square.
constexpr std::array<uint8_t, 64> CASTLING_MASK = [] {
  std::array<uint8_t, 64> m{};
  m.fill(15);
  // Each mask clears the rights tied to its square: 13 is binary 1101, which drops
  // WHITE_QUEEN_SIDE (2), and 12 drops both white rights because the king leaves e1.
  m[0] = 13;   // a1
  m[4] = 12;   // e1
  m[7] = 14;   // h1
  m[56] = 7;   // a8
  m[60] = 3;   // e8
  m[63] = 11;  // h8
  return m;
}();

// A piece arriving on an empty square: board, bitboards and keys.
[[gnu::always_inline]] inline void place(Position& pos, Piece piece, Square s, const ZobristKeys& z) {
  // The square must be empty: the bits are only ORed in, so an earlier occupant would stay in its
  // bitboards and in the keys.
  pos.board[s] = static_cast<uint8_t>(piece);
  pos.pieces[kind_of(piece)] |= bit(s);
  pos.colours[colour_of(piece)] |= bit(s);
  pos.key ^= z.piece_square[piece][s];
  if (kind_of(piece) == PAWN) pos.pawn_key ^= z.piece_square[piece][s];
}

// The piece on an occupied square leaving it; returns that piece.
[[gnu::always_inline]] inline Piece lift(Position& pos, Square s, const ZobristKeys& z) {
  // The piece code is read before the square is cleared because it selects the bitboards and the
  // key to toggle. XOR removes a bit only if it was set.
  TEVO_ASSERT(s <= 63 && pos.board[s] != EMPTY);
  Piece piece = pos.board[s];
  pos.board[s] = EMPTY;
  pos.pieces[kind_of(piece)] ^= bit(s);
  pos.colours[colour_of(piece)] ^= bit(s);
  pos.key ^= z.piece_square[piece][s];
  if (kind_of(piece) == PAWN) pos.pawn_key ^= z.piece_square[piece][s];
  return piece;
}

}  // namespace

Position empty_position() {
  Position pos{};
  // The key stays 0 here, whereas compute_key mixes in a castling key even without rights, so
  // adding pieces with put_piece alone does not produce the value compute_key returns.
  pos.board.fill(EMPTY);
  pos.ep_square = NO_SQUARE;
  pos.fullmove_number = 1;
  pos.side_to_move = WHITE;
  return pos;
}

Position start_position() {
  auto parsed = parse_fen(START_FEN);
  if (!parsed.position) fatal("the start position");
  return *parsed.position;
}

void put_piece(Position& pos, Piece piece, Square s) { place(pos, piece, s, zobrist()); }

Piece remove_piece(Position& pos, Square s) {
  // The range test comes first so that a bad square never indexes the board.
  if (s > 63 || pos.board[s] == EMPTY) fatal("no piece to remove");
  return lift(pos, s, zobrist());
}

uint64_t compute_key(const Position& pos) {
  const ZobristKeys& z = zobrist();
  uint64_t key = z.castling_keys[pos.castling];
  for (Square s = 0; s < 64; s++)
    if (pos.board[s] != EMPTY) key ^= z.piece_square[pos.board[s]][s];
  // Only the file enters the key.
  if (pos.ep_square != NO_SQUARE) key ^= z.en_passant_keys[file_of(static_cast<Square>(pos.ep_square))];
  if (pos.side_to_move == BLACK) key ^= z.side_key;
  return key;
}

uint64_t compute_pawn_key(const Position& pos) {
  const ZobristKeys& z = zobrist();
  uint64_t key = 0;
  for (Bitboard b = pos.pieces[PAWN]; b;) {
    Square s = pop_lsb(b);
    key ^= z.piece_square[pos.board[s]][s];
  }
  return key;
}

namespace {

// The placement and keys of a position being made, kept apart from the new
// position until they are complete: the new position is only written, never
// read back while its bytes are still in flight from the copy (a narrow read
// of a wide store just made waits until that store is done).
struct MoveWork {
  std::array<Bitboard, 6> pieces;
  std::array<Bitboard, 2> colours;
  uint64_t key;
  uint64_t pawn_key;
};

// A piece leaving square s or arriving there: bitboards and keys (the board
// array is written by the caller).
[[gnu::always_inline]] inline void toggle(MoveWork& w, Piece piece, Square s, const ZobristKeys& z) {
  w.pieces[kind_of(piece)] ^= bit(s);
  w.colours[colour_of(piece)] ^= bit(s);
  w.key ^= z.piece_square[piece][s];
  if (kind_of(piece) == PAWN) w.pawn_key ^= z.piece_square[piece][s];
}

// A move's squares, flags and mover, read with the position before it.
struct MoveParts {
  Colour us, them;
  Square from, to;
  uint32_t flags;
  Piece moved;
};

[[gnu::always_inline]] inline MoveParts parts_of(const Position& pos, Move m) {
  const Colour us = pos.side_to_move;
  return {us, static_cast<Colour>(us ^ 1), from_sq(m), to_sq(m), flags_of(m), static_cast<Piece>(pos.board[from_sq(m)])};
}

// The square of the pawn an en-passant capture takes.
constexpr Square en_passant_victim(Colour us, Square to) { return us == WHITE ? to - 8 : to + 8; }

// The rook's from and to squares of a castling move (flags KING_CASTLE or QUEEN_CASTLE).
constexpr std::pair<Square, Square> castling_rook(uint32_t flags, Square from) {
  return flags == KING_CASTLE ? std::pair<Square, Square>{from + 3, from + 1} : std::pair<Square, Square>{from - 4, from - 1};
}

}  // namespace

Position make_move(const Position& pos, Move m) {
  const ZobristKeys& z = zobrist();
  const auto [us, them, from, to, flags, moved] = parts_of(pos, m);
  // The move was generated for this position, so its squares hold what it says.
  TEVO_ASSERT(moved != EMPTY);

  Position next;
  next.board = pos.board;
  MoveWork w{pos.pieces, pos.colours, pos.key, pos.pawn_key};
  if (pos.ep_square != NO_SQUARE) w.key ^= z.en_passant_keys[file_of(static_cast<Square>(pos.ep_square))];
  next.ep_square = NO_SQUARE;
  next.halfmove_clock = (is_capture(m) || kind_of(moved) == PAWN) ? 0 : pos.halfmove_clock + 1;

  if (flags == EN_PASSANT) {
    const Square captured = en_passant_victim(us, to);
    TEVO_ASSERT(pos.board[captured] != EMPTY);
    toggle(w, pos.board[captured], captured, z);
    next.board[captured] = EMPTY;
  } else if (is_capture(m)) {
    TEVO_ASSERT(pos.board[to] != EMPTY);
    toggle(w, pos.board[to], to, z);
  }

  toggle(w, moved, from, z);
  next.board[from] = EMPTY;
  const Piece arriving = is_promotion(m) ? make_piece(us, promotion_kind(m)) : moved;
  toggle(w, arriving, to, z);
  next.board[to] = static_cast<uint8_t>(arriving);

  if (flags == KING_CASTLE || flags == QUEEN_CASTLE) {
    const auto [rook_from, rook_to] = castling_rook(flags, from);
    const Piece rook = pos.board[rook_from];
    TEVO_ASSERT(rook != EMPTY && pos.board[rook_to] == EMPTY);
    toggle(w, rook, rook_from, z);
    toggle(w, rook, rook_to, z);
    next.board[rook_from] = EMPTY;
    next.board[rook_to] = static_cast<uint8_t>(rook);
  }

  const uint8_t rights = pos.castling & CASTLING_MASK[from] & CASTLING_MASK[to];
  w.key ^= z.castling_keys[pos.castling] ^ z.castling_keys[rights];
  next.castling = rights;

  if (flags == DOUBLE_PUSH) {
    const Square candidate = (from + to) / 2;
    if (pawn_attacks(us, candidate) & w.pieces[PAWN] & w.colours[them]) {
      next.ep_square = candidate;
      w.key ^= z.en_passant_keys[file_of(candidate)];
    }
  }

  next.pieces = w.pieces;
  next.colours = w.colours;
  next.key = w.key ^ z.side_key;
  next.pawn_key = w.pawn_key;
  next.fullmove_number = pos.fullmove_number + (us == BLACK ? 1 : 0);
  next.side_to_move = static_cast<uint8_t>(them);
  return next;
}

uint64_t key_after(const Position& pos, Move m) {
  const ZobristKeys& z = zobrist();
  const auto [us, them, from, to, flags, moved] = parts_of(pos, m);
  uint64_t key = pos.key ^ z.side_key;
  if (pos.ep_square != NO_SQUARE) key ^= z.en_passant_keys[file_of(static_cast<Square>(pos.ep_square))];
  if (flags == EN_PASSANT) {
    const Square captured = en_passant_victim(us, to);
    key ^= z.piece_square[pos.board[captured]][captured];
  } else if (is_capture(m)) {
    key ^= z.piece_square[pos.board[to]][to];
  }
  const Piece arriving = is_promotion(m) ? make_piece(us, promotion_kind(m)) : moved;
  key ^= z.piece_square[moved][from] ^ z.piece_square[arriving][to];
  if (flags == KING_CASTLE || flags == QUEEN_CASTLE) {
    const auto [rook_from, rook_to] = castling_rook(flags, from);
    const Piece rook = pos.board[rook_from];
    key ^= z.piece_square[rook][rook_from] ^ z.piece_square[rook][rook_to];
  }
  key ^= z.castling_keys[pos.castling] ^ z.castling_keys[pos.castling & CASTLING_MASK[from] & CASTLING_MASK[to]];
  if (flags == DOUBLE_PUSH) {
    // The pawns of the other side do not change with a double push.
    const Square candidate = (from + to) / 2;
    if (pawn_attacks(us, candidate) & pos.pieces[PAWN] & pos.colours[them]) key ^= z.en_passant_keys[file_of(candidate)];
  }
  return key;
}

Position make_null_move(const Position& pos) {
  const ZobristKeys& z = zobrist();
  Position next = pos;
  if (next.ep_square != NO_SQUARE) {
    next.key ^= z.en_passant_keys[file_of(static_cast<Square>(next.ep_square))];
    next.ep_square = NO_SQUARE;
  }
  // The full-move number stays as it is, even when black passes.
  next.halfmove_clock++;
  next.side_to_move ^= 1;
  next.key ^= z.side_key;
  return next;
}

bool is_attacked(const Position& pos, Square s, Colour by) {
  if (s > 63) fatal("attack test on a missing square");
  const Bitboard occupied = pos.occupied();
  const Bitboard theirs = pos.colours[by];
  // Attacks are symmetric, so a pawn of the other colour placed on s attacks exactly the squares
  // from which a pawn of this side attacks s.
  return (pawn_attacks(by ^ 1, s) & pos.pieces[PAWN] & theirs) ||
         (knight_attacks(s) & pos.pieces[KNIGHT] & theirs) ||
         (king_attacks(s) & pos.pieces[KING] & theirs) ||
         (bishop_attacks(s, occupied) & (pos.pieces[BISHOP] | pos.pieces[QUEEN]) & theirs) ||
         (rook_attacks(s, occupied) & (pos.pieces[ROOK] | pos.pieces[QUEEN]) & theirs);
}

bool in_check(const Position& pos) {
  return is_attacked(pos, king_square(pos, pos.side_to_move), pos.side_to_move ^ 1);
}

bool opponent_in_check(const Position& pos) {
  return is_attacked(pos, king_square(pos, pos.side_to_move ^ 1), pos.side_to_move);
}

}  // namespace tevo
