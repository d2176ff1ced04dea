/*
 * Reads games one at a time from a plain or xz-compressed file, or from bytes in memory.
 * open_records chooses the decoding by the file's first bytes, and read_bytes hides the kind of
 * source from read_game, which replays every move to rebuild the positions. A caller opens the
 * reader, then calls read_game until it returns END or FAULT. The reader's offset counts
 * decompressed bytes, so positions in error messages refer to the records, not to the xz file.
 */
#include "records/record_file.hpp"

#include <lzma.h>

#include <cerrno>
#include <cstring>

namespace tevo {

// Either file or memory is set. The file belongs to the source and is closed by its deleter;
// memory is only borrowed and must outlive it.
struct ByteSource {
  FILE* file = nullptr;
  bool xz = false;
  lzma_stream stream = LZMA_STREAM_INIT;
  std::vector<uint8_t> input;           // compressed bytes waiting for the decoder
  const std::vector<uint8_t>* memory = nullptr;
  size_t memory_at = 0;
  bool input_done = false;
  std::string error;
};

void ByteSourceDeleter::operator()(ByteSource* source) const {
  if (source->file) std::fclose(source->file);
  if (source->xz) lzma_end(&source->stream);
  delete source;
}

namespace {

constexpr uint8_t XZ_MAGIC[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

// Reads up to n bytes; fewer only at the end of the data or on an error
// (then source.error says which).
size_t read_bytes(ByteSource& source, uint8_t* out, size_t n) {
  if (source.memory) {
    // memory_at never passes the size, so the subtraction cannot wrap.
    const size_t take = std::min(n, source.memory->size() - source.memory_at);
    if (take > 0) std::memcpy(out, source.memory->data() + source.memory_at, take);
    source.memory_at += take;
    return take;
  }
  if (!source.xz) {
    const size_t got = std::fread(out, 1, n, source.file);
    if (got < n && std::ferror(source.file)) source.error = std::strerror(errno);
    return got;
  }
  source.stream.next_out = out;
  source.stream.avail_out = n;
  while (source.stream.avail_out > 0) {
    // Refill only once the decoder has used up its input, because next_in points into the buffer
    // that is overwritten here.
    if (source.stream.avail_in == 0 && !source.input_done) {
      source.input.resize(1 << 16);
      const size_t got = std::fread(source.input.data(), 1, source.input.size(), source.file);
      if (got < source.input.size()) {
        if (std::ferror(source.file)) {
          source.error = std::strerror(errno);
          break;
        }
        source.input_done = true;
      }
      source.stream.next_in = source.input.data();
      source.stream.avail_in = got;
    }
    // With concatenated streams the decoder reports the end only after LZMA_FINISH. It is also
    // what turns a truncated file into LZMA_BUF_ERROR instead of an endless wait for input.
    const lzma_ret ret = lzma_code(&source.stream, source.input_done ? LZMA_FINISH : LZMA_RUN);
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) {
      source.error = ret == LZMA_DATA_ERROR || ret == LZMA_FORMAT_ERROR ? "corrupt xz data"
                     : ret == LZMA_BUF_ERROR                            ? "the xz data is cut short"
                                                                        : "xz decoder error";
      break;
    }
  }
  return n - source.stream.avail_out;
}

ReadStatus fault(RecordReader& reader, const std::string& message) {
  reader.error = reader.path + ": " + message;
  return ReadStatus::FAULT;
}

std::string at(uint64_t offset) { return "byte " + std::to_string(offset); }

}  // namespace

bool open_records(RecordReader& reader, const std::string& path) {
  reader.path = path;
  reader.offset = 0;
  reader.games = 0;
  reader.error.clear();
  reader.cut = false;
  std::unique_ptr<ByteSource, ByteSourceDeleter> source(new ByteSource);
  source->file = std::fopen(path.c_str(), "rb");
  if (!source->file) {
    reader.error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t head[6] = {};
  const size_t got = std::fread(head, 1, sizeof head, source->file);
  // The magic bytes are part of the data, so both the plain reader and the decoder must start
  // again at byte 0.
  std::rewind(source->file);
  if (got == sizeof head && std::memcmp(head, XZ_MAGIC, sizeof head) == 0) {
    // UINT64_MAX sets no memory limit, and LZMA_CONCATENATED reads several xz streams joined in
    // one file as one.
    if (lzma_stream_decoder(&source->stream, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
      reader.error = path + ": cannot start the xz decoder";
      return false;
    }
    // Set only once the decoder has started, since the deleter calls lzma_end on this flag.
    source->xz = true;
  }
  reader.source = std::move(source);
  return true;
}

ReadStatus read_game(RecordReader& reader, GameRecord& game) {
  ByteSource& source = *reader.source;
  const uint64_t start = reader.offset;
  const std::string which = "game " + std::to_string(reader.games + 1) + " (from " + at(start) + ")";
  PackedBoard board;
  const size_t got = read_bytes(source, board.data(), board.size());
  // The error is tested before the length; otherwise a failed read of zero bytes would pass for a
  // regular end.
  if (!source.error.empty()) return fault(reader, at(reader.offset + got) + ": " + source.error);
  if (got == 0) return ReadStatus::END;
  reader.offset += got;
  if (got < board.size()) {
      // cut marks records that stop short. Truncated xz data is reported through source.error
      // above and leaves it false.
      reader.cut = true;
      return fault(reader, "the file ends inside " + which + " at " + at(reader.offset));
    }

  UnpackedBoard unpacked = unpack_board(board);
  if (!unpacked.position) return fault(reader, which + ": " + unpacked.error);
  game.start = *unpacked.position;
  game.result = unpacked.result;
  game.plies.clear();
  game.positions.clear();
  game.positions.push_back(game.start);

  for (;;) {
    uint8_t pair[4];
    const size_t n = read_bytes(source, pair, sizeof pair);
    if (!source.error.empty()) return fault(reader, at(reader.offset + n) + ": " + source.error);
    const uint64_t pair_at = reader.offset;
    reader.offset += n;
    if (n < sizeof pair) {
      reader.cut = true;
      return fault(reader, "the file ends inside " + which + " at " + at(reader.offset));
    }
    const RecordMove m = static_cast<RecordMove>(pair[0] | (pair[1] << 8));
    const int16_t score = static_cast<int16_t>(pair[2] | (pair[3] << 8));
    if (m == NO_RECORD_MOVE) {
      if (score != 0) return fault(reader, which + ": a game end with a score at " + at(pair_at));
      break;
    }
    // Tested after the end marker, so a game of exactly MAX_RECORD_PLIES plies is accepted.
    if (game.plies.size() >= MAX_RECORD_PLIES)
      return fault(reader, which + ": more than " + std::to_string(MAX_RECORD_PLIES) + " plies");
    // This reference holds only until the push_back into positions below, which may move the
    // storage; make_move has finished with it by then.
    const Position& pos = game.positions.back();
    const Move move = from_record_move(pos, m);
    if (move == NO_MOVE) {
      char text[64];
      std::snprintf(text, sizeof text, "move 0x%04x (%s%s) at ", m, square_text(record_from(m)).c_str(),
                    square_text(record_to(m)).c_str());
      return fault(reader, which + ": ply " + std::to_string(game.plies.size() + 1) + ": illegal " + text +
                               at(pair_at));
    }
    game.plies.push_back({move, score});
    game.positions.push_back(make_move(pos, move));
  }
  reader.games++;
  return ReadStatus::GAME;
}

// After a fault the complete games before it are still returned, and good_bytes is the length of
// that intact prefix. A game of two plies takes 32 + 8 + 4 = 44 bytes, so if the next one is
// broken, good_bytes stays at 44.
ParsedRecords parse_records(const std::vector<uint8_t>& bytes) {
  ParsedRecords out;
  RecordReader reader;
  reader.path = "records";
  reader.source.reset(new ByteSource);
  reader.source->memory = &bytes;
  GameRecord game;
  for (;;) {
    const ReadStatus status = read_game(reader, game);
    if (status == ReadStatus::END) break;
    if (status == ReadStatus::FAULT) {
      out.error = reader.error;
      break;
    }
    // Stored as a copy, because the next read_game clears and refills the same game.
    out.games.push_back(game);
    out.good_bytes = reader.offset;
  }
  return out;
}

}  // namespace tevo
