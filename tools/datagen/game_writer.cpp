#include "datagen/game_writer.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tevo {

namespace {

// Records the failure of `what` with the errno it left (read before anything
// else can change it), then cuts a regular file back to its whole games.
void fail(RecordOutput& writer, const char* what, int error_number) {
  writer.failed = true;
  writer.error = writer.path + ": " + what + " failed: " + std::strerror(error_number);
  if (writer.fd < 0) return;
  if (!writer.regular) {
    writer.error += "; not a regular file, so it is not cut back";
    return;
  }
  if (ftruncate(writer.fd, static_cast<off_t>(writer.whole_bytes)) == 0) {
    writer.error += "; cut back to its whole games (" + std::to_string(writer.whole_bytes) + " bytes)";
  } else {
    const int cut_error = errno;
    writer.error += "; cutting it back to " + std::to_string(writer.whole_bytes) +
                    " bytes failed too (" + std::strerror(cut_error) + "): its last game may be partial";
  }
}

}  // namespace

bool open_record_output(RecordOutput& writer, const std::string& path, uint64_t append_at) {
  writer = RecordOutput{};
  writer.path = path;
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  writer.regular = !exists || S_ISREG(st.st_mode);
  // A regular file is created or continued; anything else is written as it is.
  const int flags = O_WRONLY | O_CLOEXEC | (writer.regular ? O_CREAT : 0) | (writer.regular && append_at == 0 ? O_TRUNC : 0);
  writer.fd = open(path.c_str(), flags, 0644);
  if (writer.fd < 0) {
    const int error_number = errno;
    writer.failed = true;
    writer.error = path + ": " + std::strerror(error_number);
    return false;
  }
  if (append_at > 0) {
    if (ftruncate(writer.fd, static_cast<off_t>(append_at)) != 0 ||
        lseek(writer.fd, static_cast<off_t>(append_at), SEEK_SET) < 0) {
      const int error_number = errno;
      writer.failed = true;
      writer.error = path + ": " + std::strerror(error_number);
      close(writer.fd);
      writer.fd = -1;
      return false;
    }
    writer.whole_bytes = append_at;
  }
  return true;
}

bool write_record_bytes(RecordOutput& writer, const std::vector<uint8_t>& bytes) {
  if (writer.failed) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(writer.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A short write is retried; the retry reports the cause (no space,
      // file too large). A write of nothing at all has none to report.
      fail(writer, "write", n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  writer.whole_bytes += bytes.size();
  return true;
}

bool close_record_output(RecordOutput& writer) {
  if (writer.fd < 0) return !writer.failed;
  // A write error the kernel reports late (delayed allocation, a network file
  // system) shows at the sync or the close; both are checked.
  const bool synced = writer.failed || !writer.regular || fdatasync(writer.fd) == 0;
  const int sync_error = errno;
  const bool closed = close(writer.fd) == 0;
  const int close_error = errno;
  writer.fd = -1;
  if (writer.failed) return false;
  if (!synced || !closed) {
    writer.failed = true;
    writer.error = writer.path + ": " + (synced ? "close" : "sync") + " failed: " +
                   std::strerror(synced ? close_error : sync_error) + "; its last games may not have reached the disk";
    return false;
  }
  return true;
}

}  // namespace tevo
