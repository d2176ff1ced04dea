#include "uci/dispatcher.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "dist/builtin_net.hpp"
#include "eval/report.hpp"
#include "types/output.hpp"
#include "types/text.hpp"
#include "uci/options.hpp"
#include "uci/position_commands.hpp"
#include "uci/search_control.hpp"

namespace tevo {

namespace {

using Words = std::vector<std::string>;
using Handler = bool (*)(Engine&, const Words&);

bool cmd_uci(Engine&, const Words&) {
  write_out(std::string("id name ") + engine_name() + "\nid author the Tevo developers\n" + announced_options() +
            "uciok\n");
  return true;
}

bool cmd_isready(Engine&, const Words&) {
  write_line("readyok");
  return true;
}

bool cmd_setoption(Engine& engine, const Words& words) {
  set_option(engine, words);
  return true;
}

bool cmd_ucinewgame(Engine& engine, const Words&) {
  new_game(engine);
  return true;
}

bool cmd_position(Engine& engine, const Words& words) {
  set_position(engine, words);
  return true;
}

bool cmd_go(Engine& engine, const Words& words) {
  go_command(engine, words);
  return true;
}

bool cmd_stop(Engine& engine, const Words&) {
  stop_search(engine);
  return true;
}

// The search thread prints its last lines before the join returns.
bool cmd_quit(Engine& engine, const Words&) {
  stop_search(engine);
  return false;
}

// The hand-crafted evaluation's view of the position and the score a search
// would start from; does not wait for a running search.
bool cmd_eval(Engine& engine, const Words&) {
  write_out(eval_report(engine.position, make_eval_settings(engine)));
  return true;
}

bool cmd_d(Engine& engine, const Words&) {
  write_out(board_display(engine.position));
  return true;
}

struct Command {
  std::string_view name;
  Handler handler;
};

constexpr Command COMMANDS[] = {
    {"uci", cmd_uci},           {"isready", cmd_isready}, {"setoption", cmd_setoption},
    {"ucinewgame", cmd_ucinewgame}, {"position", cmd_position}, {"go", cmd_go},
    {"stop", cmd_stop},         {"quit", cmd_quit},       {"eval", cmd_eval},
    {"d", cmd_d},
};

}  // namespace

bool handle_command(Engine& engine, std::string_view line) {
  const Words words = split_words(line);
  bool go_on = true;
  if (!words.empty()) {
    for (const Command& c : COMMANDS) {
      if (c.name == words[0]) {
        go_on = c.handler(engine, words);
        break;
      }
    }
  }
  if (go_on) flush_out();
  return go_on;
}

void uci_loop(Engine& engine) {
  std::string line;
  // A last line without a line feed is still a line; a read error ends the
  // loop like the end of input.
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!is_valid_utf8(line)) return;
    if (!handle_command(engine, line)) return;
  }
}

}  // namespace tevo
