// Writing whole games to the generator's output file. Every game goes to the
// file in one write loop straight through to the kernel (no stdio buffer),
// so the writer always knows how many bytes of whole games the file holds.
// The first failed write ends all writing: the error is kept with the file's
// name and the cause as the failing call reported it, and a regular file is
// cut back to the end of its last whole game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tevo {

struct RecordOutput {
  int fd = -1;
  std::string path;
  uint64_t whole_bytes = 0;  // end of the last whole game written
  bool regular = false;      // a regular file (can be cut back); not a device or pipe
  bool failed = false;       // a write failed: nothing more is written
  std::string error;         // why, once failed: "PATH: cause", and what became of the file
};

// Opens the output. append_at > 0: an existing regular file whose whole games
// end there; it is cut to that length and continued. Otherwise a new file is
// created (or a device such as /dev/null written from its start). False with
// writer.error set when the file cannot be opened or cut.
bool open_record_output(RecordOutput& writer, const std::string& path, uint64_t append_at);

// Writes one game's bytes. False (and writer.failed) when the write failed or
// an earlier one had; the file then still ends with a whole game when it
// could be cut back.
bool write_record_bytes(RecordOutput& writer, const std::vector<uint8_t>& bytes);

// Closes the file; a failing close (a delayed write error) is a failure too.
// False with writer.error set when this or any earlier write failed.
bool close_record_output(RecordOutput& writer);

}  // namespace tevo
