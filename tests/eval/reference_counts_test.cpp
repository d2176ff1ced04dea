// A plain square-by-square recount of every feature row, written from the
// rules without bitboards, compared with count_features on random games.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "eval/hce.hpp"
#include "eval_helpers.hpp"

namespace tevo {
namespace {

using eval_testing::fen;
using eval_testing::random_game_positions;

using Grid = std::array<int, 64>;  // one number per square

// Recounts the evaluation features of a position from a plain 64-square array and checks the
// result against count_features. A first pass over both colours builds attack counts and king
// zones. A second pass turns them into rows, adding for White and subtracting for Black, and it
// needs the first pass complete because each colour reads the other's maps. The test runs this
// over random games and a few fixed positions, with quick on and off.
int sq(int file, int rank) { return rank * 8 + file; }
bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
// Counts king moves: the larger of the file and rank differences, so a diagonal step costs 1.
int dist(int a, int b) { return std::max(std::abs(a % 8 - b % 8), std::abs(a / 8 - b / 8)); }
int dir(Colour c) { return c == WHITE ? 1 : -1; }
int rel_rank(Colour c, int s) { return c == WHITE ? s / 8 : 7 - s / 8; }
bool light(int s) { return (s % 8 + s / 8) % 2 == 1; }
// Runs from 0 in a corner to 6 on d4, e4, d5 and e5. For b1 it is 6 - 2 - 3 = 1.
int centre_score(int s) {
  int f = s % 8, r = s / 8;
  return 6 - (f < 4 ? 3 - f : f - 4) - (r < 4 ? 3 - r : r - 4);
}

// An empty square has kind -1, which also passes a test such as kind <= QUEEN, so the loops below
// test the colour as well.
struct Board {
  int piece[64];  // -1 empty, else colour * 6 + kind
  int kind(int s) const { return piece[s] < 0 ? -1 : piece[s] % 6; }
  int colour(int s) const { return piece[s] < 0 ? -1 : piece[s] / 6; }
  bool is(int s, Colour c, int k) const { return piece[s] == static_cast<int>(c) * 6 + k; }
};

// Squares the unit on s attacks.
std::array<bool, 64> attacks_from(const Board& b, int s) {
  std::array<bool, 64> out{};
  int f = s % 8, r = s / 8, k = b.kind(s);
  auto step = [&](int df, int dr) {
    if (on_board(f + df, r + dr)) out[sq(f + df, r + dr)] = true;
  };
  auto ray = [&](int df, int dr) {
    for (int nf = f + df, nr = r + dr; on_board(nf, nr); nf += df, nr += dr) {
      // The blocker's square is marked before the ray stops, whichever side owns it. That is how
      // guarded friendly pieces get counted as well as attacked enemy ones.
      out[sq(nf, nr)] = true;
      if (b.piece[sq(nf, nr)] >= 0) break;
    }
  };
  if (k == PAWN) {
    int d = dir(static_cast<Colour>(b.colour(s)));
    step(-1, d), step(1, d);
  } else if (k == KNIGHT) {
    for (auto [df, dr] : {std::pair{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}})
      step(df, dr);
  } else if (k == KING) {
    for (int df = -1; df <= 1; ++df)
      for (int dr = -1; dr <= 1; ++dr)
        if (df || dr) step(df, dr);
  } else {
    if (k == BISHOP || k == QUEEN) ray(1, 1), ray(1, -1), ray(-1, 1), ray(-1, -1);
    if (k == ROOK || k == QUEEN) ray(1, 0), ray(-1, 0), ray(0, 1), ray(0, -1);
  }
  return out;
}

// What one colour attacks. units holds the number of attackers per square, with pawns and king
// included, while the other three grids hold only 0 or 1.
struct Side {
  Grid pawn_att{}, units{}, minor_att{}, zone{};
  int king = -1;
};

// Both sides must have a king, since zones, shelter and passed-pawn distances use its square
// unchecked. With quick set, mobility, king attack and the rows after the late continue stay at
// zero.
FeatureCounts reference_counts(const Position& pos, bool quick) {
  Board b;
  for (int s = 0; s < 64; ++s) b.piece[s] = pos.board[s] == EMPTY ? -1 : static_cast<int>(pos.board[s]);
  std::array<Side, 2> side;
  for (Colour c : {WHITE, BLACK}) {
    for (int s = 0; s < 64; ++s) {
      if (b.colour(s) != static_cast<int>(c)) continue;
      std::array<bool, 64> a = attacks_from(b, s);
      for (int t = 0; t < 64; ++t) {
        if (!a[t]) continue;
        side[c].units[t]++;
        if (b.kind(s) == PAWN) side[c].pawn_att[t] = 1;
        if (b.kind(s) == KNIGHT || b.kind(s) == BISHOP) side[c].minor_att[t] = 1;
      }
      if (b.kind(s) == KING) side[c].king = s;
    }
    int k = side[c].king;
    for (int t = 0; t < 64; ++t) {
      if (dist(t, k) <= 1) side[c].zone[t] = 1;
      // This extends the zone one rank towards the enemy. A White king on g1 gets f1 to h2 from
      // the distance test and f3 to h3 from here: h3 is one rank ahead of h2, which touches g1.
      int back = t - 8 * dir(c);  // the square this one is "one rank ahead" of
      if (back >= 0 && back < 64 && dist(back, k) <= 1) side[c].zone[t] = 1;
    }
  }

  FeatureCounts fc;
  auto& n = fc.counts;
  for (Colour c : {WHITE, BLACK}) {
    const Colour e = c ^ 1;
    const int sign = c == WHITE ? 1 : -1;
    const Side& me = side[c];
    const Side& them = side[e];
    // Rows hold White's count minus Black's, so equal features on both sides cancel to 0.
    auto add = [&](int row, int v) { n[row] += sign * v; };
    auto count_own = [&](int k) {
      int total = 0;
      for (int s = 0; s < 64; ++s) total += b.is(s, c, k);
      return total;
    };
    auto pawn_at = [&](Colour who, int file, int rank) {
      return on_board(file, rank) && b.is(sq(file, rank), who, PAWN);
    };
    // Looks strictly ahead of s, from c's side, on the neighbouring files and optionally its own.
    // Passed pawns ask with true; outposts ask with false, because a pawn on the same file can
    // never attack the square.
    auto enemy_pawn_ahead_on = [&](int s, bool same_file) {
      for (int f = s % 8 - 1; f <= s % 8 + 1; ++f)
        for (int r = 0; r < 8; ++r) {
          if (f == s % 8 && !same_file) continue;
          if ((r - s / 8) * dir(c) > 0 && pawn_at(e, f, r)) return true;
        }
      return false;
    };

    for (int k = PAWN; k <= static_cast<int>(QUEEN); ++k) add(k, count_own(k));
    if (count_own(BISHOP) >= 2) add(ROW_BISHOP_PAIR, 1);

    int attack_units = 0;
    for (int k = KNIGHT; k <= static_cast<int>(QUEEN); ++k)
      for (int s = 0; s < 64; ++s) {
        if (!b.is(s, c, k)) continue;
        add(square_row(c, static_cast<PieceKind>(k), static_cast<Square>(s)), 1);
        if (!quick) {
          std::array<bool, 64> a = attacks_from(b, s);
          int mobility = 0;
          bool reaches_zone = false;
          for (int t = 0; t < 64; ++t) {
            if (!a[t]) continue;
            // Captures count as mobility, but squares held by a friendly unit or covered by an
            // enemy pawn do not.
            if (b.colour(t) != static_cast<int>(c) && !them.pawn_att[t]) mobility++;
            if (them.zone[t]) reaches_zone = true;
          }
          add(5 + k, mobility);
          // Indexed by kind: a knight or bishop is restricted with at most 1 square, a rook with
          // 2, a queen with 3.
          const int threshold[5] = {0, 1, 1, 2, 3};
          if (mobility <= threshold[k]) add(ROW_RESTRICTED, 1);
          // A piece counts once however many zone squares it reaches. Its units are summed here
          // and used for king danger near the end of the loop.
          if (reaches_zone) {
            add(ROW_KING_ATTACKERS, 1);
            const int units[5] = {0, 2, 2, 3, 5};
            attack_units += units[k];
          }
        }
        if (k == KNIGHT) add(ROW_KNIGHT_CENTRE, centre_score(s));
        // An outpost lies on the fourth to sixth rank from c's side, is guarded by a pawn, and has
        // no enemy pawn ahead that could advance to attack it.
        if ((k == KNIGHT || k == BISHOP) && rel_rank(c, s) >= 3 && rel_rank(c, s) <= 5 && me.pawn_att[s] &&
            !enemy_pawn_ahead_on(s, false))
          add(k == KNIGHT ? ROW_KNIGHT_OUTPOST : ROW_BISHOP_OUTPOST, 1);
        if (k == ROOK) {
          int own_pawns = 0, any_pawns = 0;
          for (int r = 0; r < 8; ++r) {
            own_pawns += pawn_at(c, s % 8, r);
            any_pawns += pawn_at(c, s % 8, r) + pawn_at(e, s % 8, r);
          }
          if (any_pawns == 0)
            add(ROW_ROOK_OPEN_FILE, 1);
          else if (own_pawns == 0)
            add(ROW_ROOK_SEMI_OPEN_FILE, 1);
          if (rel_rank(c, s) == 6) add(ROW_ROOK_SEVENTH, 1);
        }
      }

    // Counts attacked pieces, not attacking pawns, so a piece hit by two pawns adds 1. The row
    // depends on whether c is to move or the opponent can still answer.
    int threats = 0;
    for (int s = 0; s < 64; ++s)
      if (b.colour(s) == static_cast<int>(e) && b.kind(s) >= static_cast<int>(KNIGHT) && b.kind(s) <= static_cast<int>(QUEEN) && me.pawn_att[s])
        threats++;
    add(pos.side_to_move == c ? ROW_THREAT_BY_PAWN : ROW_THREAT_BY_PAWN_ANSWERABLE, threats);
    for (int s = 0; s < 64; ++s)
      if (b.colour(s) == static_cast<int>(c) && b.kind(s) <= static_cast<int>(QUEEN) && me.pawn_att[s]) add(57 + b.kind(s), 1);

    // Bare means no knight, bishop, rook or queen; enemy pawns may remain.
    bool enemy_bare = true;
    for (int s = 0; s < 64; ++s)
      if (b.colour(s) == static_cast<int>(e) && b.kind(s) >= static_cast<int>(KNIGHT) && b.kind(s) <= static_cast<int>(QUEEN)) enemy_bare = false;
    for (int s = 0; s < 64; ++s) {
      if (!b.is(s, c, PAWN)) continue;
      int f = s % 8, rr = rel_rank(c, s);
      add(square_row(c, PAWN, static_cast<Square>(s)), 1);
      if (!enemy_pawn_ahead_on(s, true)) {
        add(ROW_PASSED_2 + rr - 1, 1);
        // A pawn never stands on its last rank, so this square is always on the board.
        int front = s + 8 * dir(c);
        if (b.piece[front] < 0) add(ROW_PASSED_FREE, 1);
        add(ROW_PASSED_KING, dist(them.king, front) - dist(me.king, front));
        for (int t = s - 8 * dir(c); t >= 0 && t < 64; t -= 8 * dir(c)) {
          if (b.piece[t] < 0) continue;
          // The sign follows the rook's owner, not the pawn's, so this bypasses add. A White rook
          // behind a Black passer gives +1. Only the nearest unit behind the pawn is considered.
          if (b.kind(t) == ROOK) n[ROW_ROOK_BEHIND_PASSER] += b.colour(t) == WHITE ? 1 : -1;
          break;
        }
        bool path_clear = true;
        for (int t = front; t >= 0 && t < 64; t += 8 * dir(c))
          if (b.piece[t] >= 0) path_clear = false;
        // The double step saves one move from the second rank. A pawn on a2 needs 5 moves and a
        // king on g8 is 6 from a8: 5 < 6 holds with White to move, but with Black to move the
        // slack makes it 5 < 5, which fails.
        int pawn_distance = 7 - rr - (rr == 1 ? 1 : 0);
        int promotion = sq(f, c == WHITE ? 7 : 0);
        int t_slack = pos.side_to_move == c ? 0 : 1;
        if (enemy_bare && path_clear && pawn_distance < dist(them.king, promotion) - t_slack)
          add(ROW_UNSTOPPABLE, 1);
      }
      bool neighbour = false, ahead_same = false, beside = false;
      for (int r = 0; r < 8; ++r) {
        if (pawn_at(c, f - 1, r) || pawn_at(c, f + 1, r)) neighbour = true;
        // Only a pawn with a friend ahead on its file counts, so a pair on c2 and c4 adds 1, not
        // 2.
        if ((r - s / 8) * dir(c) > 0 && pawn_at(c, f, r)) ahead_same = true;
      }
      beside = pawn_at(c, f - 1, s / 8) || pawn_at(c, f + 1, s / 8);
      if (!neighbour) add(ROW_ISOLATED, 1);
      if (ahead_same) add(ROW_DOUBLED, 1);
      if (me.pawn_att[s] || beside) add(ROW_CONNECTED, 1);
      if ((f == 3 || f == 4) && (s / 8 == 3 || s / 8 == 4)) add(ROW_PAWN_CENTRE, 1);
    }

    for (int s = 0; s < 64; ++s) {
      if (!b.is(s, c, BISHOP)) continue;
      for (int t = 0; t < 64; ++t)
        if (b.is(t, c, PAWN) && light(t) == light(s)) add(ROW_BISHOP_PAWNS, 1);
    }

    // Space covers files c to f on c's second to fourth ranks. A square scores 1, and a second
    // point if a friendly pawn stands one to three ranks ahead of it.
    for (int s = 0; s < 64; ++s) {
      int f = s % 8, r = s / 8;
      bool in_zone = f >= 2 && f <= 5 && (c == WHITE ? r >= 1 && r <= 3 : r >= 4 && r <= 6);
      if (!in_zone || b.is(s, c, PAWN) || them.pawn_att[s]) continue;
      add(ROW_SPACE, 1);
      for (int d = 1; d <= 3; ++d)
        if (pawn_at(c, f, r + d * dir(c))) {
          add(ROW_SPACE, 1);
          break;
        }
    }

    {
      int k = me.king, kf = k % 8, kr = k / 8;
      add(square_row(c, KING, static_cast<Square>(k)), 1);
      // Up to six shelter pawns count, on three files and two ranks ahead. pawn_at returns false
      // off the board, so a king on the edge needs no special case here.
      for (int f = kf - 1; f <= kf + 1; ++f)
        for (int d = 1; d <= 2; ++d) add(ROW_SHELTER, pawn_at(c, f, kr + d * dir(c)) ? 1 : 0);
      for (int f = kf - 1; f <= kf + 1; ++f) {
        if (f < 0 || f > 7) continue;
        bool has = false;
        for (int r = 0; r < 8; ++r) has = has || pawn_at(c, f, r);
        if (!has) add(ROW_KING_OPEN_FILE, 1);
      }
      add(ROW_KING_CENTRE, centre_score(k));
    }

    if (quick) continue;
    for (int s = 0; s < 64; ++s) {
      int f = s % 8, r = s / 8;
      bool enemy_piece = b.colour(s) == static_cast<int>(e);
      if (enemy_piece && (b.kind(s) == ROOK || b.kind(s) == QUEEN) && me.minor_att[s])
        add(ROW_THREAT_BY_MINOR, 1);
      // Hanging means attacked with no defender at all, the enemy king included among defenders.
      if (enemy_piece && b.kind(s) != KING && me.units[s] && !them.units[s])
        add(pos.side_to_move == c ? ROW_HANGING : ROW_HANGING_ANSWERABLE, 1);
      bool enemy_half = c == WHITE ? r >= 4 : r <= 3;
      if (enemy_half && me.units[s] && !them.pawn_att[s]) add(ROW_TERRITORY, 1);
      if (f >= 2 && f <= 5 && r >= 2 && r <= 5 && me.units[s]) add(ROW_CENTRE_CONTROL, 1);
      bool hole_rank = c == WHITE ? r >= 3 && r <= 5 : r >= 2 && r <= 4;
      if (hole_rank && me.units[s]) {
        bool reachable = false;
        // Looks for enemy pawns on the neighbouring files that attack the square now (d = 1) or
        // could after up to three advances. Pieces in their way are ignored.
        for (int df : {-1, 1})
          for (int d = 1; d <= 4; ++d)  // the enemy pawn's square and three in front of it
            if (pawn_at(e, f + df, r - d * dir(e))) reachable = true;
        if (!reachable) add(ROW_HOLES_HELD, 1);
      }
      if (b.colour(s) == static_cast<int>(c) && b.kind(s) <= static_cast<int>(QUEEN)) {
        if (!me.units[s]) add(47 + b.kind(s), 1);
        if (me.units[s] >= 2) add(52 + b.kind(s), 1);
      }
    }
    // Without a queen there is no danger score. With Qd1 and Ng4 against a king on e8, units are 5
    // + 2 and the attacked zone squares are d6, d7, d8 and f6, so u = 11 and the row gets 121 / 9
    // = 13. The cap limits it to 100.
    if (count_own(QUEEN) > 0) {
      int u = attack_units;
      for (int t = 0; t < 64; ++t) u += me.units[t] && them.zone[t];
      add(ROW_KING_DANGER, std::min(u * u, 900) / 9);
    }
  }
  n[ROW_TEMPO] = pos.side_to_move == WHITE ? 1 : -1;
  int phase = 0;
  for (int s = 0; s < 64; ++s) {
    const int weight[6] = {0, 1, 1, 2, 4, 0};
    if (b.piece[s] >= 0) phase += weight[b.kind(s)];
  }
  // The starting pieces sum to exactly 24; the cap matters once promotions add more.
  fc.phase = std::min(phase, 24);
  return fc;
}

TEST(HandCraftedReference, EveryRowMatchesASquareBySquareRecount) {
  std::vector<Position> list = random_game_positions(40, 200, 99);
  // These add cases random games may miss: a queen and knight near a bare king, a pawn race
  // decided by one tempo, and a rook behind an enemy passer.
  for (const char* text : {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 0 1",
                           "4k3/8/8/8/6N1/8/8/3QK3 w - - 0 1", "6k1/8/8/8/8/8/P7/K7 b - - 0 1",
                           "3R4/7k/8/8/3p4/8/8/4K3 w - - 0 1"})
    list.push_back(fen(text));
  for (const Position& pos : list)
    for (bool quick : {false, true}) {
      FeatureCounts expected = reference_counts(pos, quick), got = count_features(pos, quick);
      ASSERT_EQ(got.phase, expected.phase);
      // The assertion stops at the first differing row and prints its label, the quick flag and
      // the position.
      for (int r = 0; r < EVAL_ROWS; ++r)
        ASSERT_EQ(got.counts[r], expected.counts[r])
            << row_label(r) << " quick " << quick << " in " << to_fen(pos);
    }
}

}  // namespace
}  // namespace tevo
