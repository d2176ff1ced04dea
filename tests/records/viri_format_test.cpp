// The viriformat writer against the example of the public viriformat
// description (github.com/cosmobobak/viriformat, README "Example"): those
// bytes read as our records, and our writer gives them back from the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "records/record_file.hpp"
#include "records/viri_format.hpp"

namespace tevo {
namespace {

std::vector<uint8_t> bytes_of(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

// The README's example, 1. e4 e5 2. Qh5 Ke7 3. Qxe5#, white wins, as printed
// there in 16-bit groups (xxd), the groups split into bytes below.
// Its "pieces" row prints each byte high nibble first (6124 5216 ... reads
// R N B Q K B N R for the first rank); the crate itself (U4Array32) stores
// piece 2i in the low nibble, as we do, so that row is nibble-swapped here.
std::vector<uint8_t> readme_example() {
  const std::vector<uint8_t> pieces_as_printed = bytes_of(
      {0x61, 0x24, 0x52, 0x16, 0x00, 0x00, 0x00, 0x00, 0x88, 0x88, 0x88, 0x88, 0xe9, 0xac, 0xda, 0x9e});
  std::vector<uint8_t> out = bytes_of({0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff});  // occupancy
  for (uint8_t b : pieces_as_printed) out.push_back(static_cast<uint8_t>((b >> 4) | (b << 4)));
  for (int b : {0x40,                   // white to move, no en passant
                0x00, 0x01, 0x00,       // half-move clock 0, full move 1
                0x00, 0x00,             // position score 0
                0x02, 0x00,             // white won; extra byte
                0x0c, 0x07, 0x0a, 0x00,  // 1. e4       +10
                0x34, 0x09, 0x14, 0x00,  // 1. ... e5   +20
                0xc3, 0x09, 0xe2, 0xff,  // 2. Qh5      -30
                0x3c, 0x0d, 0xff, 0x7f,  // 2. ... Ke7  +32767 (mate)
                0x27, 0x09, 0xff, 0x7f,  // 3. Qxe5#    +32767 (mate)
                0x00, 0x00, 0x00, 0x00})
    out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(ViriFormat, PublicExampleReadsAsOurRecordAndOurWriterGivesItBack) {
  const std::vector<uint8_t> example = readme_example();
  const ParsedRecords parsed = parse_records(example);
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.games.size(), 1u);
  const GameRecord& read = parsed.games[0];
  EXPECT_EQ(to_fen(read.start), START_FEN);
  EXPECT_EQ(read.result, RESULT_WHITE_WINS);
  const char* moves[] = {"e2e4", "e7e5", "d1h5", "e8e7", "h5e5"};
  ASSERT_EQ(read.plies.size(), 5u);
  for (int i = 0; i < 5; i++) EXPECT_EQ(move_text(read.plies[i].move), moves[i]);
  EXPECT_EQ(legal_moves(read.positions[5]).count, 0u);

  // The same game as the generator records it: our mate scores, white's view
  // (white mates in 2 plies before Ke7, in 1 before Qxe5).
  GameRecord ours;
  ours.start = read.start;
  ours.result = RESULT_WHITE_WINS;
  const int16_t scores[] = {10, 20, -30, 30998, 30999};
  for (int i = 0; i < 5; i++) ours.plies.push_back({read.plies[i].move, scores[i]});
  std::vector<uint8_t> written;
  append_viri_game(written, ours);
  EXPECT_EQ(written, example);
}

TEST(ViriFormat, MateScoresBecomeTheLargestScoreOthersStay) {
  const std::pair<int16_t, int16_t> cases[] = {
      {0, 0},          {-30, -30},      {10000, 10000},   {29999, 29999},  {-29999, -29999},
      {30000, 32767},  {-30000, -32767}, {30999, 32767},  {-30999, -32767}, {32767, 32767}, {-32767, -32767}};
  for (const auto& [record, viri] : cases) EXPECT_EQ(viri_score(record), viri) << record;
}

}  // namespace
}  // namespace tevo
