/*
 * Builds the attack tables that the inline lookups in the header read. Pawn, knight and king sets
 * come from fixed steps, one set per square. Slider sets are found by walking rays for every
 * arrangement of relevant blockers, and each result is stored at the index that the square's magic
 * multiplier gives. The same ray walk is exposed as the slow reference functions. Building relies
 * on the rays, masks and index formula agreeing with the lookups, so a change to one has to be
 * made in the other.
 */
#include "attacks/attacks.hpp"

#include "types/fatal.hpp"

namespace tevo {

namespace {

// Entry s belongs to square s. build_sliders tests each number against the ray walk, so a wrong
// entry stops the program instead of giving wrong attacks.
constexpr std::array<uint64_t, 64> ROOK_MAGICS = {
    0x0080108000204004ull, 0x0040004020001000ull, 0x0880100209802000ull, 0x0880080010008004ull, 0x0600080200100420ull, 0x1200041002000801ull, 0x0080020000800100ull, 0x0200020100508024ull, 
    0x0480800080204000ull, 0x1A00404000201000ull, 0x1020802000801000ull, 0x0300800800100084ull, 0x0110800800800400ull, 0x0229000C00330008ull, 0x20210004C2000100ull, 0x8641000A00805100ull, 
    0x1040008000408028ull, 0x0000828020004000ull, 0xA000260011860040ull, 0x0001010008100022ull, 0x2041010008000410ull, 0x011081800E004400ull, 0x1100640008100211ull, 0x0200520000842441ull, 
    0x1020400080008020ull, 0x0382010200208040ull, 0x1604441100200100ull, 0x4B10100080080080ull, 0x2008000880800400ull, 0x0002000404002010ull, 0x0020880400821001ull, 0x0020144200048C11ull, 
    0x2080004004C02002ull, 0x2010022004400042ull, 0x0100200181801002ull, 0x4100100080800804ull, 0x1124000801010010ull, 0x0804000200808004ull, 0x08283A0804000150ull, 0x4240040042001081ull, 
    0x0080810200420024ull, 0x0A60100022414000ull, 0x0001002000110040ull, 0x2080084022020010ull, 0x1200040008008080ull, 0x0040040002008080ull, 0x8348824110040018ull, 0x0401040040820001ull, 
    0x2280004000200840ull, 0x0104824102022A00ull, 0x4040200080100080ull, 0x0422210010020900ull, 0x2402002820106600ull, 0x0023000802040100ull, 0x0020108A28010C00ull, 0x4040800100204080ull, 
    0x0000260100D08242ull, 0x0804104003008221ull, 0x02C041000A200211ull, 0x0401001000200855ull, 0x0401000800104245ull, 0x002A001408835002ull, 0x0200620088011004ull, 0x8046040300522082ull, 
};

constexpr std::array<uint64_t, 64> BISHOP_MAGICS = {
    0x9440901D01510042ull, 0x0020210451004900ull, 0x101009184902AA80ull, 0x0021104100022800ull, 0x1501104008038828ull, 0x1C1088044004001Cull, 0x0004208210108022ull, 0x0001124808041000ull, 
    0x0900041130220080ull, 0x2800100102040840ull, 0x0080040802284104ull, 0x0445C80849020001ull, 0x00000404200C1100ull, 0x0000011002100C40ull, 0x0100120110021120ull, 0x4000060202010404ull, 
    0x02104020210605A0ull, 0x2022082810040888ull, 0x2002010108050104ull, 0x0800800802004000ull, 0x0042002412022000ull, 0x8006040101011100ull, 0x02040A0082011004ull, 0x0021010824020200ull, 
    0x0828441440101281ull, 0x0001301408020814ull, 0x0008080001005101ull, 0x0810040008401060ull, 0x0008840002020200ull, 0x506200208C100800ull, 0x0001004A01180806ull, 0x1000410222012101ull, 
    0x0008020920102000ull, 0x0111042000111102ull, 0x8800C24800304800ull, 0x1000820181080280ull, 0x002144040001C100ull, 0x0020040040028820ull, 0x00420483324A0804ull, 0x0004930115060080ull, 
    0x8708024221C11021ull, 0x400C09080200094Eull, 0x0524201410034204ull, 0x0100C22018000100ull, 0x0400C84100490C00ull, 0x0881011102002100ull, 0x10880230A2006402ull, 0x8018810102048820ull, 
    0x00048C1120510010ull, 0x0612460804020002ull, 0x8033102201100004ull, 0x80000000C2088000ull, 0x8050101002020B08ull, 0x0042082008023000ull, 0x0004A81009021002ull, 0x4002100102108010ull, 
    0x000A004104100201ull, 0x8000804404010802ull, 0x0044420422011010ull, 0x5941010128841100ull, 0x0188051120204100ull, 0x8094C81020380120ull, 0x100004103062088Bull, 0x0003481001004100ull, 
};

// Each pair is a file step, then a rank step.
constexpr int ROOK_DIRS[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Takes signed coordinates so that a step to -1 is seen as off the board before make_square is
// called.
bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Walks each ray one square at a time, stopping after the first blocker.
Bitboard ray_attacks(Square s, Bitboard occupied, const int (&dirs)[4][2]) {
  Bitboard attacks = 0;
  for (const auto& d : dirs) {
    int f = static_cast<int>(file_of(s)) + d[0], r = static_cast<int>(rank_of(s)) + d[1];
    for (; on_board(f, r); f += d[0], r += d[1]) {
      Square t = make_square(f, r);
      attacks |= bit(t);
      // The test comes after the square is added, so a blocker of either colour counts as
      // attacked. A rook on a1 with a piece on a3 gets a2 and a3 on the file, but not a4.
      if (occupied & bit(t)) break;
    }
  }
  return attacks;
}

// The rays without their last square on the board edge.
Bitboard relevant_mask(Square s, const int (&dirs)[4][2]) {
  Bitboard mask = 0;
  for (const auto& d : dirs) {
    int f = static_cast<int>(file_of(s)) + d[0], r = static_cast<int>(rank_of(s)) + d[1];
    // Looks one step ahead and stops before the last square, because a piece there cannot shorten
    // the ray. A rook on a1 keeps a2 to a7 and b1 to g1, 12 squares; one on d4 keeps 10.
    for (; on_board(f + d[0], r + d[1]); f += d[0], r += d[1]) mask |= bit(make_square(f, r));
  }
  return mask;
}

// Checking file and rank separately keeps a step from wrapping round to the other side of the
// board: a knight on a1 reaches only b3 and c2. The count is passed because the step lists differ
// in length.
Bitboard step_attacks(Square s, const int (*steps)[2], int count) {
  Bitboard attacks = 0;
  for (int i = 0; i < count; i++) {
    int f = static_cast<int>(file_of(s)) + steps[i][0], r = static_cast<int>(rank_of(s)) + steps[i][1];
    if (on_board(f, r)) attacks |= bit(make_square(f, r));
  }
  return attacks;
}

void build_sliders(AttackTables& t, std::array<MagicEntry, 64>& entries, const std::array<uint64_t, 64>& magics,
                   const int (&dirs)[4][2]) {
  for (Square s = 0; s < 64; s++) {
    Bitboard mask = relevant_mask(s, dirs);
    int bits = popcount(mask);
    // One slot for each subset of the mask: 12 relevant squares give 4096 slots.
    size_t size = size_t{1} << bits;
    // Keeps only the top bits of the 64-bit product. With 12 bits the shift is 52, so the index
    // runs from 0 to 4095 and stays inside the block.
    uint32_t shift = 64 - bits;
    uint64_t magic = magics[s];
    std::vector<Bitboard> block(size, 0);
    std::vector<bool> marked(size, false);
    Bitboard subset = 0;
    // The empty subset is both the first one and the end signal, so the test has to come after the
    // body.
    do {
      Bitboard reference = ray_attacks(s, subset, dirs);
      size_t i = (subset * magic) >> shift;
      // Two subsets may share a slot if their attacks are equal: for a rook on a1, blockers on a3
      // alone or on a3 and a5 give the same set on the file. Only differing sets in one slot make
      // the magic unusable.
      if (!marked[i]) {
        marked[i] = true;
        block[i] = reference;
      } else if (block[i] != reference) {
        fatal("no magic number fits on " + square_text(s));
      }
      // Steps to the next subset of the mask in increasing order, using unsigned wrap-around. For
      // mask 1010 in binary the sequence is 0000, 0010, 1000, 1010, then 0000 again, which ends
      // the loop.
      subset = (subset - mask) & mask;
    } while (subset != 0);
    // The offset is the vector's size before this block is appended, so the entry must be written
    // before the insert.
    entries[s] = MagicEntry{mask, magic, t.slider_attacks.size(), shift};
    t.slider_attacks.insert(t.slider_attacks.end(), block.begin(), block.end());
  }
}

}  // namespace

// These take the full occupancy, with no masking needed, since the walk ends at the first blocker
// anyway.
Bitboard slow_rook_attacks(Square s, Bitboard occupied) { return ray_attacks(s, occupied, ROOK_DIRS); }
Bitboard slow_bishop_attacks(Square s, Bitboard occupied) { return ray_attacks(s, occupied, BISHOP_DIRS); }

AttackTables build_attack_tables() {
  static constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  static constexpr int KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  // Captures only, towards higher ranks for White and lower for Black. A pawn on an edge file gets
  // one target, and one on the last rank of its direction gets none.
  static constexpr int WHITE_PAWN[2][2] = {{-1, 1}, {1, 1}};
  static constexpr int BLACK_PAWN[2][2] = {{-1, -1}, {1, -1}};

  AttackTables t{};
  for (Square s = 0; s < 64; s++) {
    t.knight[s] = step_attacks(s, KNIGHT_STEPS, 8);
    t.king[s] = step_attacks(s, KING_STEPS, 8);
    t.pawn[WHITE][s] = step_attacks(s, WHITE_PAWN, 2);
    t.pawn[BLACK][s] = step_attacks(s, BLACK_PAWN, 2);
  }
  // The total of all blocks, 102400 rook slots plus 5248 bishop slots, so the appends below never
  // reallocate.
  t.slider_attacks.reserve(107648);
  // Rooks go first, which gives the block order the header describes; lookups find their block
  // through the stored offset.
  build_sliders(t, t.rook_magics, ROOK_MAGICS, ROOK_DIRS);
  build_sliders(t, t.bishop_magics, BISHOP_MAGICS, BISHOP_DIRS);
  return t;
}

}  // namespace tevo
