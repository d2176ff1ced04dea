/*
 * Converts a position to the 32-byte packed board and back. Unpacking rebuilds a FEN from the
 * bytes, lets parse_fen judge it, then packs the parsed position again and compares. The two
 * directions must therefore change together, or unpack_board refuses boards that pack_board wrote.
 * Castling rights have no byte of their own: both directions use CORNERS to tie a right to a rook
 * on its corner.
 */
#include "records/packed_board.hpp"

#include <algorithm>

#include "position/fen.hpp"

namespace tevo {

namespace {

// The corner a castling right's rook starts on, with that right's bit.
struct CastlingCorner {
  Square square;
  Colour colour;
  uint8_t right;
  char letter;
};
constexpr CastlingCorner CORNERS[] = {
    {7, WHITE, WHITE_KING_SIDE, 'K'},
    {0, WHITE, WHITE_QUEEN_SIDE, 'Q'},
    {63, BLACK, BLACK_KING_SIDE, 'k'},
    {56, BLACK, BLACK_QUEEN_SIDE, 'q'},
};

// A right counts only with a rook of its own colour on the corner; a right without that rook
// leaves no trace in the packed board.
bool carries_castling_right(const Position& pos, Square s) {
  for (const CastlingCorner& c : CORNERS)
    if (c.square == s && (pos.castling & c.right) && pos.board[s] == make_piece(c.colour, ROOK)) return true;
  return false;
}

void put_u16(PackedBoard& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

PackedBoard pack_board(const Position& pos, uint8_t result) {
  PackedBoard b{};
  const Bitboard occupied = pos.occupied();
  for (int i = 0; i < 8; i++) b[i] = static_cast<uint8_t>(occupied >> (8 * i));
  Bitboard rest = occupied;
  for (size_t n = 0; rest && n < 32; n++) {
    const Square s = pop_lsb(rest);
    const Piece p = pos.board[s];
    // A black rook on h8 gives 6 | 8 = 14 while it carries its right, and 3 | 8 = 11 afterwards.
    const uint32_t kind = carries_castling_right(pos, s) ? CASTLING_ROOK : kind_of(p);
    const uint8_t nibble = static_cast<uint8_t>(kind | (colour_of(p) == BLACK ? 8 : 0));
    // Piece n = 5 goes to the high nibble of byte 10. The OR relies on b starting zeroed.
    b[8 + n / 2] |= static_cast<uint8_t>(n % 2 == 0 ? nibble : nibble << 4);
  }
  // The values 0 to 64 need seven bits, which leaves bit 7 for the side: black to move without a
  // square gives 64 + 128 = 192.
  b[24] = static_cast<uint8_t>(pos.ep_square | (pos.side_to_move == BLACK ? 0x80 : 0));
  // Both counters saturate instead of wrapping: a clock of 300 is stored as 255, not 44.
  b[25] = static_cast<uint8_t>(std::min<uint32_t>(pos.halfmove_clock, 255));
  put_u16(b, 26, static_cast<uint16_t>(std::min<uint32_t>(pos.fullmove_number, 65535)));
  b[30] = result;
  return b;
}

UnpackedBoard unpack_board(const PackedBoard& b) {
  UnpackedBoard out;
  Bitboard occupied = 0;
  for (int i = 0; i < 8; i++) occupied |= static_cast<Bitboard>(b[i]) << (8 * i);
  // This must come before the piece loop, which reads one nibble per occupied square: a 33rd would
  // be taken from byte 24.
  if (popcount(occupied) > 32) {
    out.error = "more than 32 pieces on the board";
    return out;
  }
  std::array<char, 64> letters;
  letters.fill(0);
  std::string castling;
  Bitboard rest = occupied;
  for (size_t n = 0; rest; n++) {
    const Square s = pop_lsb(rest);
    const uint32_t nibble = (b[8 + n / 2] >> (n % 2 == 0 ? 0 : 4)) & 15;
    const uint32_t kind = nibble & 7;
    const Colour colour = nibble & 8 ? BLACK : WHITE;
    if (kind > CASTLING_ROOK) {
      out.error = "unknown piece code " + std::to_string(nibble) + " on " + square_text(s);
      return out;
    }
    if (kind == CASTLING_ROOK) {
      const CastlingCorner* corner = nullptr;
      // The colour must match as well, so a white castling rook on h8 is refused.
      for (const CastlingCorner& c : CORNERS)
        if (c.square == s && c.colour == colour) corner = &c;
      if (!corner) {
        out.error = "a castling rook on " + square_text(s);
        return out;
      }
      castling += corner->letter;
    }
    letters[s] = piece_letter(make_piece(colour, kind == CASTLING_ROOK ? ROOK : kind));
  }
  // The FEN lists castling rights as KQkq.
  std::string rights;
  // The squares were visited in ascending order, so full rights were gathered as QKqk.
  for (const char c : std::string("KQkq"))
    if (castling.find(c) != std::string::npos) rights += c;

  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const char c = letters[make_square(file, rank)];
      if (!c) {
        empty++;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  const uint32_t ep = b[24] & 0x7F;
  const bool black = (b[24] & 0x80) != 0;
  if (ep > 64) {
    out.error = "en-passant square " + std::to_string(ep);
    return out;
  }
  fen += black ? " b " : " w ";
  fen += rights.empty() ? "-" : rights;
  fen += " " + (ep == 64 ? std::string("-") : square_text(ep));
  fen += " " + std::to_string(b[25]) + " " + std::to_string(b[26] | (b[27] << 8));

  FenResult parsed = parse_fen(fen);
  if (!parsed.position) {
    out.error = parsed.error;
    return out;
  }
  if (b[30] > RESULT_WHITE_WINS) {
    out.error = "result " + std::to_string(b[30]);
    return out;
  }
  // This catches what the FEN cannot show, such as a nonzero nibble after the last piece.
  PackedBoard again = pack_board(*parsed.position, b[30]);
  // Score and the unused byte are not part of the position.
  again[28] = b[28];
  again[29] = b[29];
  again[31] = b[31];
  if (again != b) {
    out.error = "a board that does not pack back to itself (" + fen + ")";
    return out;
  }
  out.position = parsed.position;
  out.result = b[30];
  return out;
}

}  // namespace tevo
