/*
 * Turns FEN text into a position and a position back into FEN text. Parsing takes the fields in
 * order, because the castling and en passant checks look at the finished board, and the latter
 * also at the side to move. A malformed board, side, castling or en passant field ends the parse
 * with a message and no position. Rights and en passant squares the board does not support are
 * dropped instead, so writing a parsed position may not give back the same text.
 */
#include "position/fen.hpp"

#include "types/text.hpp"

namespace tevo {

namespace {

FenResult failure(std::string message) { return FenResult{std::nullopt, std::move(message)}; }

// The index in PIECE_LETTERS doubles as the Piece value; -1 means no match, also for a character
// longer than one byte.
int piece_from_letter(std::string_view c) {
  if (c.size() != 1) return -1;
  for (int p = 0; p < 12; p++)
    if (PIECE_LETTERS[p] == c[0]) return p;
  return -1;
}

bool has_piece(const Position& pos, Square s, Piece p) { return pos.board[s] == p; }

// Drops each castling right whose king or rook is not on its initial square.
uint8_t possible_rights(const Position& pos, uint8_t rights) {
  const Piece WK = make_piece(WHITE, KING), WR = make_piece(WHITE, ROOK);
  const Piece BK = make_piece(BLACK, KING), BR = make_piece(BLACK, ROOK);
  if (!(has_piece(pos, 4, WK) && has_piece(pos, 7, WR))) rights &= ~WHITE_KING_SIDE;
  if (!(has_piece(pos, 4, WK) && has_piece(pos, 0, WR))) rights &= ~WHITE_QUEEN_SIDE;
  if (!(has_piece(pos, 60, BK) && has_piece(pos, 63, BR))) rights &= ~BLACK_KING_SIDE;
  if (!(has_piece(pos, 60, BK) && has_piece(pos, 56, BR))) rights &= ~BLACK_QUEEN_SIDE;
  return rights;
}

// Whether a pawn of the side to move can capture en passant onto s.
bool usable_ep_square(const Position& pos, Square s) {
  const Colour us = pos.side_to_move, them = us ^ 1;
  // Checking the rank first keeps s - 8 and s + 8 on the board. With white to move and s = e6
  // (44), the pushed pawn must stand on e5 (36).
  if (rank_of(s) != (us == WHITE ? 5u : 2u)) return false;
  const Square pushed = us == WHITE ? s - 8 : s + 8;
  if (pos.board[s] != EMPTY || pos.board[pushed] != make_piece(them, PAWN)) return false;
  // Pawn attacks mirror each other: the squares a pawn of theirs on s would attack are those from
  // which our pawns attack s.
  return (pawn_attacks(them, s) & pos.pieces_of(us, PAWN)) != 0;
}

}  // namespace

FenResult parse_fen(std::string_view text) {
  const std::vector<std::string> fields = split_words(text);
  if (fields.size() < 4) return failure("a FEN needs at least four fields: " + std::string(text));

  Position pos = empty_position();

  const std::string& board = fields[0];
  int rank = 7, file = 0;
  for (size_t i = 0; i < board.size();) {
    std::string_view c = next_char(board, i);
    if (c == "/") {
      // A slash is accepted only after exactly eight files, and never after rank 0, so a ninth
      // rank fails here.
      if (file != 8 || rank == 0) return failure("bad rank in " + board);
      rank--, file = 0;
    } else if (c.size() == 1 && c[0] >= '1' && c[0] <= '8') {
      file += c[0] - '0';
      if (file > 8) return failure("too many squares in a rank of " + board);
    } else if (int p = piece_from_letter(c); p >= 0) {
      // Tested before the piece is placed, since file 8 would name a square outside this rank.
      if (file == 8) return failure("too many squares in a rank of " + board);
      put_piece(pos, static_cast<Piece>(p), make_square(file, rank));
      file++;
    } else {
      return failure("unknown piece " + std::string(c));
    }
  }
  if (rank != 0 || file != 8) return failure("the board needs eight ranks of eight squares: " + board);

  if (popcount(pos.pieces_of(WHITE, KING)) != 1 || popcount(pos.pieces_of(BLACK, KING)) != 1)
    return failure("each side needs exactly one king");
  if (pos.pieces[PAWN] & (RANK_1 | RANK_8)) return failure("a pawn on the first or last rank");

  if (fields[1] == "w")
    pos.side_to_move = WHITE;
  else if (fields[1] == "b")
    pos.side_to_move = BLACK;
  else
    return failure("side to move must be w or b, not " + fields[1]);

  if (fields[2] != "-") {
    uint8_t rights = 0;
    const std::string& castling = fields[2];
    for (size_t i = 0; i < castling.size();) {
      std::string_view c = next_char(castling, i);
      if (c == "K") rights |= WHITE_KING_SIDE;
      else if (c == "Q") rights |= WHITE_QUEEN_SIDE;
      else if (c == "k") rights |= BLACK_KING_SIDE;
      else if (c == "q") rights |= BLACK_QUEEN_SIDE;
      else return failure("unknown castling right " + std::string(c));
    }
    // Rights are filtered, not refused: KQkq without a white rook on h1 becomes Qkq.
    pos.castling = possible_rights(pos, rights);
  }

  if (fields[3] != "-") {
    const std::string& ep = fields[3];
    if (ep.size() != 2 || ep[0] < 'a' || ep[0] > 'h' || ep[1] < '1' || ep[1] > '8')
      return failure("bad en passant square " + ep);
    Square s = make_square(ep[0] - 'a', ep[1] - '1');
    // A well-formed square that no pawn can capture onto is ignored, as if the field were "-".
    if (usable_ep_square(pos, s)) pos.ep_square = s;
  }

  if (fields.size() >= 5) pos.halfmove_clock = parse_u32(fields[4]).value_or(0);
  // Unreadable counters do not fail the parse: the clock falls back to 0 and the move number to 1,
  // which also replaces a written 0.
  if (fields.size() >= 6) pos.fullmove_number = std::max<uint32_t>(1, parse_u32(fields[5]).value_or(0));

  if (opponent_in_check(pos)) return failure("the side not to move is in check");

  // Computed last, when all the fields above have their final values.
  pos.key = compute_key(pos);
  return FenResult{pos, {}};
}

std::string to_fen(const Position& pos) {
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      uint8_t p = pos.board[make_square(file, rank)];
      if (p == EMPTY) {
        empty++;
        continue;
      }
      // A run of empty squares is written just before the piece that ends it, or after the loop at
      // the rank's end: a lone pawn on the e-file gives 4P3.
      if (empty) fen += static_cast<char>('0' + empty), empty = 0;
      fen += piece_letter(p);
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank > 0) fen += '/';
  }
  fen += pos.side_to_move == WHITE ? " w " : " b ";
  if (pos.castling == 0) fen += '-';
  if (pos.castling & WHITE_KING_SIDE) fen += 'K';
  if (pos.castling & WHITE_QUEEN_SIDE) fen += 'Q';
  if (pos.castling & BLACK_KING_SIDE) fen += 'k';
  if (pos.castling & BLACK_QUEEN_SIDE) fen += 'q';
  fen += ' ';
  fen += pos.ep_square == NO_SQUARE ? std::string("-") : square_text(static_cast<Square>(pos.ep_square));
  fen += ' ' + std::to_string(pos.halfmove_clock) + ' ' + std::to_string(pos.fullmove_number);
  return fen;
}

}  // namespace tevo
