// Reading game records from a file, plain or xz-compressed, one game at a
// time, so that a data set larger than memory streams from disk. Every move
// is checked against the engine's legal moves as it is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "records/game_record.hpp"

namespace tevo {

// Bytes of a file, decompressed on the way when the file is xz.
struct ByteSource;
struct ByteSourceDeleter {
  void operator()(ByteSource* source) const;
};

struct RecordReader {
  std::unique_ptr<ByteSource, ByteSourceDeleter> source;
  std::string path;
  uint64_t offset = 0;  // bytes of records consumed (uncompressed)
  uint64_t games = 0;   // whole games read so far
  std::string error;    // why reading stopped, when it stopped on a fault
  bool cut = false;     // the fault is a file that ends inside a game
};

// Opens a record file; xz files are known by their magic bytes, not their
// name. False with reader.error set when the file cannot be opened.
bool open_records(RecordReader& reader, const std::string& path);

enum class ReadStatus { GAME, END, FAULT };

// Reads the next game. FAULT leaves a one-line message with the byte offset in
// reader.error: a file cut inside a game, a board or a move that is not legal.
// The games read before a fault are whole and good.
ReadStatus read_game(RecordReader& reader, GameRecord& game);

// Reads all of a record held in memory (for tests and small files).
struct ParsedRecords {
  std::vector<GameRecord> games;
  std::string error;   // empty when every byte was read as whole games
  uint64_t good_bytes = 0;  // length of the prefix of whole games
};
ParsedRecords parse_records(const std::vector<uint8_t>& bytes);

// The longest game a reader accepts; more is taken for a corrupt file.
constexpr size_t MAX_RECORD_PLIES = 10000;

}  // namespace tevo
