// The packed game-record format: moves, boards and whole games written and
// read back, the documented example byte for byte, cut and corrupt files.
#include <gtest/gtest.h>
#include <lzma.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "records/game_record.hpp"
#include "records/record_file.hpp"
#include "support/board.hpp"

namespace tevo {
namespace {

using testing::fen;

// Finds the engine's own Move for a coordinate text, complete with the flags that depend on the
// position. An unknown text is reported and gives NO_MOVE.
Move legal(const Position& pos, const char* text) {
  const Move m = find_legal_move(pos, text);
  EXPECT_NE(m, NO_MOVE) << text;
  return m;
}

// A game of random legal moves, with made-up scores, long enough for every
// kind of move to turn up over a few hundred games.
GameRecord random_game(std::mt19937_64& rng, const Position& start, int max_plies) {
  // Only start, result and plies are filled in. The positions list stays empty, as writing a game
  // does not need it; parsing rebuilds it from the moves.
  GameRecord game;
  game.start = start;
  // One of the three valid results, drawn without regard to how the game ends.
  game.result = static_cast<uint8_t>(rng() % 3);
  Position pos = start;
  for (int ply = 0; ply < max_plies; ply++) {
    const MoveList moves = legal_moves(pos);
    // Mate or stalemate ends the game before max_plies, and the modulo below needs a count above
    // zero.
    if (moves.count == 0) break;
    // Prefer captures and promotions now and then, so the board empties and
    // pawns reach the last rank.
    Move m = moves[rng() % moves.count];
    // On about half the plies the last capture, promotion or castling move in the list replaces
    // the random pick. Castling is named separately because is_quiet does not single it out. If
    // none exists, the random move stands.
    if (rng() % 2)
      for (const Move c : moves)
        if (!is_quiet(c) || flags_of(c) == KING_CASTLE || flags_of(c) == QUEEN_CASTLE) m = c;
    // The remainder is 0 to 65534, so scores run from -32767 to 32767 and the lowest int16_t value
    // is left out.
    game.plies.push_back({m, static_cast<int16_t>(static_cast<int32_t>(rng() % 65535) - 32767)});
    pos = make_move(pos, m);
  }
  return game;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Two digits and the terminating zero need three bytes.
  char two[4];
  for (const uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

std::vector<uint8_t> from_hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  // Everything but hex digits is skipped, so the constants may be spaced for reading. The cast
  // matters because isxdigit is undefined for negative char values.
  for (const char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  // Takes the digits in pairs; the i + 1 test stops before a lone last digit.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(RecordMove, EncodesEveryKindOfMove) {
  struct Case {
    const char* fen;
    const char* move;
    // Castling names the rook's square as the target: white's king side is 4 | 7 << 6 | 2 << 14,
    // from e1 to h1, not g1. Types are 0 for ordinary moves, 1 en passant, 2 castling and 3
    // promotion, whose piece counts from 0 for a knight to 3 for a queen.
    uint16_t record;
  };
  // from | to << 6 | promotion << 12 | type << 14
  const Case cases[] = {
      {START_FEN, "e2e4", 12 | 28 << 6},
      {START_FEN, "g1f3", 6 | 21 << 6},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 4 | 7 << 6 | 2 << 14},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", 4 | 0 << 6 | 2 << 14},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", 60 | 63 << 6 | 2 << 14},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 60 | 56 << 6 | 2 << 14},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 36 | 43 << 6 | 1 << 14},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", 27 | 20 << 6 | 1 << 14},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", 48 | 56 << 6 | 0 << 12 | 3 << 14},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8b", 48 | 56 << 6 | 1 << 12 | 3 << 14},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8r", 48 | 56 << 6 | 2 << 12 | 3 << 14},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 48 | 56 << 6 | 3 << 12 | 3 << 14},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q", 48 | 57 << 6 | 3 << 12 | 3 << 14},
      {"4k3/8/8/8/8/8/p7/1N2K3 b - - 0 1", "a2b1n", 8 | 1 << 6 | 0 << 12 | 3 << 14},
  };
  for (const Case& c : cases) {
    const Position pos = fen(c.fen);
    const Move m = legal(pos, c.move);
    EXPECT_EQ(to_record_move(m), c.record) << c.fen << " " << c.move;
    // Decoding needs the position, because the record has no capture bit: a7a8q and a7b8q differ
    // only in the target, and the board tells which one captures. Comparing whole moves checks
    // those flags too.
    EXPECT_EQ(from_record_move(pos, c.record), m) << c.fen << " " << c.move;
  }
  // Castling written the engine's way (king two squares) is not a record move.
  const Position castling = fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  EXPECT_EQ(from_record_move(castling, 4 | 6 << 6 | 2 << 14), NO_MOVE);
  // The same squares with type 0 must fail as well, or castling could enter as an ordinary king
  // move.
  EXPECT_EQ(from_record_move(castling, 4 | 6 << 6), NO_MOVE);
  EXPECT_EQ(from_record_move(fen(START_FEN), NO_RECORD_MOVE), NO_MOVE);
}

TEST(PackedBoard, StartPositionBytes) {
  // Occupancy takes 8 bytes, then come 16 bytes with two 4-bit piece codes each, the lower square
  // in the low half. The first, 0x16, is a castling rook (6) on a1 and a knight (1) on b1. Black
  // adds 8, so a8 and b8 give 0x9e.
  const PackedBoard b = pack_board(start_position(), RESULT_WHITE_WINS);
  // Occupancy, the pieces a1..h2 then a7..h8, castling rooks as kind 6.
  EXPECT_EQ(hex({b.begin(), b.begin() + 24}), "ffff00000000ffff164225610000000088888888" "9ecaade9");
  // Squares end at 63, so 64 is free to mean none.
  EXPECT_EQ(b[24], 64);  // no en-passant square, white to move
  EXPECT_EQ(b[25], 0);
  // The move number is stored low byte first. Move 300, used in the round trip below, needs both
  // bytes: 0x2c, then 0x01.
  EXPECT_EQ(b[26] | b[27] << 8, 1);
  EXPECT_EQ(b[28] | b[29], 0);
  EXPECT_EQ(b[30], RESULT_WHITE_WINS);
}

TEST(PackedBoard, RoundTripKeepsTheWholePosition) {
  const char* fens[] = {
      START_FEN,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 3 40",
      "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",
      "8/8/8/8/8/8/8/K6k b - - 99 300",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1",
  };
  // The boards cover what a piece code or a byte could lose: rooks at home with some or no rights,
  // which must not come back as castling rooks, a usable en-passant square, and a move number
  // above 255.
  for (const char* text : fens) {
    const Position pos = fen(text);
    const UnpackedBoard back = unpack_board(pack_board(pos, RESULT_DRAW));
    ASSERT_TRUE(back.position) << text << ": " << back.error;
    EXPECT_EQ(to_fen(*back.position), to_fen(pos));
    // The FEN text does not contain the key, so it is compared separately.
    EXPECT_EQ(back.position->key, pos.key);
  }
}

TEST(PackedBoard, RefusesBoardsThatAreNotPositions) {
  PackedBoard start = pack_board(start_position(), RESULT_DRAW);
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so each case can carry its
    // own edit.
    void (*spoil)(PackedBoard&);
  };
  // Byte 8 holds a1 and b1: 0x17 gives a1 the code 7, and 0x66 puts a castling rook on b1. Byte 10
  // going from 0x25 to 0x24 turns the e1 king into a queen. Setting bit 0 of byte 2 occupies a3, a
  // 33rd piece where there is room for 32 codes. Square 20 is e3, which no pawn can take; the FEN
  // reader would drop it, but here it is an error.
  const Case cases[] = {
      {"piece code 7", [](PackedBoard& b) { b[8] = 0x17; }},
      {"castling rook on b1", [](PackedBoard& b) { b[8] = 0x66; }},
      {"result 3", [](PackedBoard& b) { b[30] = 3; }},
      {"en-passant square 65", [](PackedBoard& b) { b[24] = 65; }},
      {"no white king", [](PackedBoard& b) { b[10] = 0x24; }},
      {"33 pieces", [](PackedBoard& b) { b[2] = 1; }},
      {"en passant that cannot be taken", [](PackedBoard& b) { b[24] = 20; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that every refusal comes from one fault alone.
    PackedBoard b = start;
    c.spoil(b);
    const UnpackedBoard back = unpack_board(b);
    EXPECT_FALSE(back.position) << c.what;
    EXPECT_FALSE(back.error.empty()) << c.what;
  }
}

TEST(GameRecords, RandomGamesReadBackWithEveryKindOfMove) {
  std::mt19937_64 rng(7);
  std::vector<GameRecord> games;
  std::vector<uint8_t> bytes;
  // The second start has clear back ranks between king and rooks for castling on both sides. The
  // third has pawns one step from promotion and an en-passant capture, d5 takes c6, at once.
  const Position starts[] = {start_position(), fen("r3k2r/1ppppp2/8/8/8/8/1PPPPP2/R3K2R w KQkq - 0 1"),
                             fen("4k3/1P4P1/8/2pP4/8/8/1p4p1/4K3 w - c6 0 1")};
  for (int g = 0; g < 300; g++) {
    games.push_back(random_game(rng, starts[g % 3], 200));
    append_game(bytes, games.back());
  }
  const ParsedRecords parsed = parse_records(bytes);
  ASSERT_EQ(parsed.error, "");
  // The sizes must match before the loop indexes both lists.
  ASSERT_EQ(parsed.games.size(), games.size());
  EXPECT_EQ(parsed.good_bytes, bytes.size());

  // Kinds of move seen: castling by colour and side, en passant, promotion, capture-promotion.
  bool seen[7] = {};
  for (size_t g = 0; g < games.size(); g++) {
    const GameRecord& a = games[g];
    const GameRecord& b = parsed.games[g];
    EXPECT_EQ(b.result, a.result);
    ASSERT_EQ(b.plies.size(), a.plies.size());
    Position pos = a.start;
    for (size_t i = 0; i < a.plies.size(); i++) {
      // positions[i] is the board before ply i, so the list is one longer than the plies and its
      // last entry is the final position. The expected boards come from replaying the original
      // moves, independently of the parser.
      ASSERT_EQ(to_fen(b.positions[i]), to_fen(pos)) << "game " << g << " ply " << i;
      EXPECT_EQ(b.plies[i].move, a.plies[i].move);
      EXPECT_EQ(b.plies[i].score, a.plies[i].score);
      const Move m = a.plies[i].move;
      const uint32_t f = flags_of(m);
      // White uses slots 0 and 1, black 2 and 3. The side is read before make_move below, while
      // pos still belongs to the player who castles.
      if (f == KING_CASTLE) seen[pos.side_to_move * 2] = true;
      if (f == QUEEN_CASTLE) seen[pos.side_to_move * 2 + 1] = true;
      if (f == EN_PASSANT) seen[4] = true;
      if (is_promotion(m)) seen[is_capture(m) ? 6 : 5] = true;
      pos = make_move(pos, m);
    }
    EXPECT_EQ(to_fen(b.positions.back()), to_fen(pos));
  }
  const char* names[] = {"white O-O", "white O-O-O", "black O-O", "black O-O-O", "en passant", "promotion",
                         "capture-promotion"};
  // Without this the round trip could pass although the random games had stopped producing some
  // kind of move.
  for (int k = 0; k < 7; k++) EXPECT_TRUE(seen[k]) << names[k];
}

// The example of the format's documentation: 1. f3 e5 2. g4 Qh4#, black won.
constexpr const char* FOOLS_MATE_HEX =
    "ff ff 00 00 00 00 ff ff"                          // occupancy
    "16 42 25 61 00 00 00 00 88 88 88 88 9e ca ad e9"  // pieces
    "40 00 01 00 00 00 00 00"                          // no ep, white, clocks, score, result 0
    "4d 05 e2 ff"                                      // f2f3, -30
    "34 09 d8 ff"                                      // e7e5, -40
    "8e 07 6a ff"                                      // g2g4, -150
    "fb 07 e9 86"                                      // d8h4, mate for black: -30999
    "00 00 00 00";                                     // end of the game

// A ply is four bytes, a move and a signed score, both low byte first. 4d 05 is 0x054d = 13 | 21
// << 6, f2 to f3, and e2 ff is 0xffe2, or -30. The board takes bytes 0 to 31, the plies 32 to 47
// and the end mark 48 to 51. The board's own result byte is 0, though black won.
TEST(GameRecords, DocumentedExampleDecodes) {
  const ParsedRecords parsed = parse_records(from_hex(FOOLS_MATE_HEX));
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.games.size(), 1u);
  const GameRecord& game = parsed.games[0];
  EXPECT_EQ(game.result, RESULT_BLACK_WINS);
  const char* expected_fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/5P2/PPPPP1PP/RNBQKBNR b KQkq - 0 1",
      "rnbqkbnr/pppp1ppp/8/4p3/8/5P2/PPPPP1PP/RNBQKBNR w KQkq - 0 2",
      "rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2",
      "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
  };
  const char* moves[] = {"f2f3", "e7e5", "g2g4", "d8h4"};
  const int16_t scores[] = {-30, -40, -150, -30999};
  ASSERT_EQ(game.plies.size(), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(to_fen(game.positions[i]), expected_fens[i]);
    EXPECT_EQ(move_text(game.plies[i].move), moves[i]);
    EXPECT_EQ(game.plies[i].score, scores[i]);
  }
  // Four plies give five positions; the last is reached by the mating move.
  EXPECT_EQ(to_fen(game.positions[4]), expected_fens[4]);
  EXPECT_EQ(legal_moves(game.positions[4]).count, 0u);
  // And writing the game gives the same bytes.
  std::vector<uint8_t> again;
  // Here the writer gets a parsed game, with its positions filled in, and must still give the same
  // bytes.
  append_game(again, game);
  EXPECT_EQ(hex(again), hex(from_hex(FOOLS_MATE_HEX)));
}

TEST(GameRecords, CutFileKeepsItsWholeGames) {
  std::vector<uint8_t> bytes = from_hex(FOOLS_MATE_HEX);
  const size_t one = bytes.size();
  bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + static_cast<long>(one));
  // One game is 52 bytes. The cuts fall after the second board's first byte, one byte short of
  // that board, right after it, inside the first ply, after that ply, and one byte before the end
  // mark is complete. Even a cut between plies is an error, since only the end mark closes a game.
  for (const size_t cut : {one + 1, one + 31, one + 32, one + 34, one + 36, 2 * one - 1}) {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    const ParsedRecords parsed = parse_records(part);
    EXPECT_EQ(parsed.games.size(), 1u) << cut;
    // good_bytes stays at the end of the last whole game, not at the point where reading stopped.
    EXPECT_EQ(parsed.good_bytes, one) << cut;
    EXPECT_NE(parsed.error.find("ends inside game 2 (from byte " + std::to_string(one) + ") at byte " +
                                std::to_string(cut)),
              std::string::npos)
        << parsed.error;
  }
}

TEST(GameRecords, CorruptGamesGiveAMessageWithTheOffset) {
  const std::vector<uint8_t> good = from_hex(FOOLS_MATE_HEX);
  struct Case {
    size_t at;
    uint8_t value;
    const char* message;
  };
  // The low six bits of a move are its origin. At byte 32, 0x4e gives 14, so a g2 pawn would step
  // diagonally to the empty f3. At byte 44, 0xfc gives 60, the king on e8, still aimed at h4. Byte
  // 50 is the score half of the end mark, which must be zero.
  const Case cases[] = {
      {32, 0x4e, "ply 1: illegal move"},           // f2 to g3
      {44, 0xfc, "ply 4: illegal move"},           // from h8, no queen there
      {50, 0x01, "a game end with a score at byte 48"},
      {8, 0x17, "unknown piece code 7"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes[c.at] = c.value;
    const ParsedRecords parsed = parse_records(bytes);
    // The file's only game is damaged, so nothing of it may be returned, not even the plies before
    // the fault.
    EXPECT_TRUE(parsed.games.empty());
    EXPECT_NE(parsed.error.find(c.message), std::string::npos) << parsed.error;
  }
  // Random bytes: a message, never a crash.
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 2000; trial++) {
    // Lengths run from 0 to 199. An empty input is no error: it holds no games and all its zero
    // bytes are good.
    std::vector<uint8_t> bytes(rng() % 200);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Half the trials start with a good board, so the moves get read too.
    if (trial % 2 && bytes.size() >= 32) std::copy(good.begin(), good.begin() + 32, bytes.begin());
    const ParsedRecords parsed = parse_records(bytes);
    // Input must not be dropped silently: either there is a message or every byte belonged to a
    // whole game.
    EXPECT_TRUE(!parsed.error.empty() || parsed.good_bytes == bytes.size());
  }
}

TEST(GameRecords, ReadsXzAndPlainFilesAlike) {
  std::mt19937_64 rng(11);
  std::vector<uint8_t> bytes;
  for (int g = 0; g < 20; g++) append_game(bytes, random_game(rng, start_position(), 120));
  // The extra room covers the container's own bytes and data that hardly shrinks, as random scores
  // may not.
  std::vector<uint8_t> packed(bytes.size() + 4096);
  // The encoder writes from this offset and moves it forward, so it has to start at 0; afterwards
  // it is the compressed size.
  size_t packed_size = 0;
  ASSERT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, bytes.data(), bytes.size(), packed.data(),
                                    &packed_size, packed.size()),
            LZMA_OK);
  packed.resize(packed_size);
  // The process id keeps test processes running at the same time from overwriting each other's
  // files.
  const std::string plain_path = ::testing::TempDir() + std::to_string(getpid()) + "_records_plain.bin";
  const std::string xz_path = ::testing::TempDir() + std::to_string(getpid()) + "_records.bin.xz";
  for (const auto& [path, data] : {std::pair{plain_path, &bytes}, std::pair{xz_path, &packed}}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(data->data(), 1, data->size(), f);
    std::fclose(f);
  }
  const ParsedRecords expected = parse_records(bytes);
  for (const std::string& path : {plain_path, xz_path}) {
    RecordReader reader;
    ASSERT_TRUE(open_records(reader, path)) << reader.error;
    // One object is reused for all games, so the size and final position checks would also reveal
    // plies left over from the game before.
    GameRecord game;
    size_t n = 0;
    ReadStatus status;
    while ((status = read_game(reader, game)) == ReadStatus::GAME) {
      // Guards the indexing below in case the reader yields more games than were written.
      ASSERT_LT(n, expected.games.size());
      EXPECT_EQ(game.plies.size(), expected.games[n].plies.size());
      EXPECT_EQ(to_fen(game.positions.back()), to_fen(expected.games[n].positions.back()));
      n++;
    }
    // The loop also stops on a fault, so the status must show that it was the proper end.
    EXPECT_EQ(status, ReadStatus::END) << reader.error;
    EXPECT_EQ(n, expected.games.size()) << path;
  }
  // A cut xz stream is a fault, not a crash.
  FILE* f = std::fopen(xz_path.c_str(), "wb");
  std::fwrite(packed.data(), 1, packed.size() / 2, f);
  std::fclose(f);
  RecordReader reader;
  // Opening still succeeds with half the stream; the loss only shows when reading gets there.
  // Whole games before the cut may come out first, and the loop below passes over them.
  ASSERT_TRUE(open_records(reader, xz_path));
  GameRecord game;
  ReadStatus status;
  while ((status = read_game(reader, game)) == ReadStatus::GAME) {
  }
  // END here would let a cut file pass for a shorter but complete one.
  EXPECT_EQ(status, ReadStatus::FAULT);
  EXPECT_FALSE(reader.error.empty());
  // A missing file says so.
  EXPECT_FALSE(open_records(reader, ::testing::TempDir() + "no-such-file"));
  // The wording is the system's own for a missing file. The reader still carried the fault from
  // above, so this also shows that a failed open reports its own reason.
  EXPECT_NE(reader.error.find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace tevo
