// The generator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datagen/selfplay.hpp"

namespace tevo {

struct DatagenOptions {
  std::string out;
  std::optional<uint64_t> games;
  std::optional<uint64_t> positions;
  uint64_t threads = 0;  // 0 until parsed: every core
  std::string eval;      // "" built-in network, "hce", or set with net
  std::string net;
  std::string book;
  std::string rescore;   // a record file whose games are searched again, or ""
  bool append = false;
  uint64_t report_seconds = 5;
  uint64_t first_game = 0;  // game index of the file's first game
  SelfPlaySettings play;  // numbers only; the book and network are loaded later
};

// The message parse_datagen_options leaves for --help (the usage text was printed).
extern const char* const HELP_REQUESTED;

std::string datagen_usage();

// Reads the command line; false with a one-line error otherwise.
bool parse_datagen_options(const std::vector<std::string>& args, DatagenOptions& options, std::string& error);

// Loads the network and the book and fills in the settings; false with a
// one-line error when a file cannot be used.
bool build_selfplay_settings(const DatagenOptions& options, SelfPlaySettings& settings, std::string& error);

// The positions of an EPD or FEN file, one a line (the first four to six
// fields; EPD operations after them are ignored; blank lines and lines
// starting with # are skipped).
bool load_book(const std::string& path, std::vector<Position>& book, std::string& error);

}  // namespace tevo
