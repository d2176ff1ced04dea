/*
 * Changes, shows and counts moves from the engine's position. The functions that take the engine
 * join the search first, so the table and the searcher are back before anything is touched. A
 * "position" line is played out on local copies, and the engine receives them only after the last
 * move was accepted.
 */
#include "uci/position_commands.hpp"

#include <algorithm>
#include <cstdio>

#include "moves/movegen.hpp"
#include "moves/perft.hpp"
#include "position/fen.hpp"
#include "types/output.hpp"
#include "types/text.hpp"
#include "uci/search_control.hpp"

namespace tevo {

void new_game(Engine& engine) {
  join_search(engine);
  if (engine.table) clear(*engine.table);
  engine.memory_kept = false;
  engine.position = start_position();
  engine.key_history.clear();
}

void set_position(Engine& engine, const std::vector<std::string>& tokens) {
  join_search(engine);
  if (tokens.size() < 2) return;
  // Without "moves" this is tokens.size(), so the move loop below does not run. For "position
  // startpos moves e2e4 e7e5" it is 2 and the moves are tokens 3 and 4.
  const size_t moves_at = static_cast<size_t>(std::find(tokens.begin() + 1, tokens.end(), "moves") - tokens.begin());
  // The base description is tokens[1 .. moves_at).
  if (moves_at == 1 || (tokens[1] != "startpos" && tokens[1] != "fen")) {
    info_string("position needs startpos or fen");
    return;
  }
  Position position;
  if (tokens[1] == "startpos") {
    position = start_position();
  } else {
    FenResult parsed = parse_fen(join_words(tokens, 2, moves_at));
    if (!parsed.position) {
      info_string(parsed.error);
      return;
    }
    position = *parsed.position;
  }
  std::vector<uint64_t> history;
  for (size_t i = moves_at + 1; i < tokens.size(); i++) {
    const Move move = find_legal_move(position, tokens[i]);
    if (move == NO_MOVE) {
      info_string("illegal move " + tokens[i] + " in " + to_fen(position));
      return;
    }
    // The key is stored before the move is made, so the history holds the earlier positions and
    // not the current one.
    history.push_back(position.key);
    position = make_move(position, move);
  }
  engine.position = position;
  engine.key_history = std::move(history);
}

void go_perft(Engine& engine, const std::vector<std::string>& tokens) {
  join_search(engine);
  const uint32_t depth = tokens.size() > 2 ? parse_u32(tokens[2]).value_or(1) : 1;
  perft_divide(engine.position, depth);
}

std::string board_display(const Position& position) {
  std::string text;
  // The rank is signed because the loop ends at -1, which an unsigned counter could not reach.
  for (int rank = 7; rank >= 0; rank--) {
    text += ' ';
    text += static_cast<char>('1' + rank);
    text += ' ';
    for (uint32_t file = 0; file < 8; file++) {
      const Piece piece = position.board[make_square(file, static_cast<uint32_t>(rank))];
      text += ' ';
      text += piece == EMPTY ? '.' : piece_letter(piece);
    }
    text += '\n';
  }
  text += "    a b c d e f g h\n\n";
  text += "FEN: " + to_fen(position) + "\n";
  char hash[32];
  std::snprintf(hash, sizeof hash, "Hash: %016llx\n", static_cast<unsigned long long>(position.key));
  text += hash;
  return text;
}

}  // namespace tevo
