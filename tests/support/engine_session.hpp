// A live conversation with a UCI engine (the binary under test unless told
// otherwise) over pipes: send lines, wait for lines with a timeout, close
// the input, collect the exit status.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

namespace tevo::testing {

using Clock = std::chrono::steady_clock;

class EngineSession {
 public:
  // Starts the program (standard error stays this process's).
  explicit EngineSession(const std::string& program, const std::vector<std::string>& args = {}) {
    const ChildProcess child = start_process(program, args, false);
    pid_ = child.pid;
    to_engine_ = child.to_child;
    from_engine_ = child.from_child;
  }

#ifdef TEVO_EXE
  // The engine binary under test.
  EngineSession() : EngineSession(TEVO_EXE) {}
#endif

  ~EngineSession() {
    close_input();
    if (from_engine_ >= 0) close(from_engine_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes the text as it is (add "\n" yourself through send()).
  bool send_raw(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(to_engine_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool send(const std::string& line) { return send_raw(line + "\n"); }

  void close_input() {
    if (to_engine_ >= 0) close(to_engine_), to_engine_ = -1;
  }

  // The next whole line, or nothing when the timeout passes or the output ends.
  std::optional<std::string> read_line(int timeout_ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        all_lines_.push_back(line);
        return line;
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // Lines up to and including the first that satisfies the test; nothing
  // when the timeout passes first.
  std::optional<std::vector<std::string>> read_until(const std::function<bool(const std::string&)>& done,
                                                     int timeout_ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<std::string> lines;
    for (;;) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      std::optional<std::string> line = read_line(left > 0 ? left : 0);
      if (!line) return std::nullopt;
      lines.push_back(*line);
      if (done(*line)) return lines;
    }
  }

  // Lines up to and including the first that starts with the prefix.
  std::optional<std::vector<std::string>> read_until_prefix(const std::string& prefix, int timeout_ms = 10000) {
    return read_until([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout_ms);
  }

  // Sends "isready" and returns what came before "readyok".
  std::optional<std::vector<std::string>> sync(int timeout_ms = 10000) {
    if (!send("isready")) return std::nullopt;
    auto lines = read_until([](const std::string& l) { return l == "readyok"; }, timeout_ms);
    if (lines) lines->pop_back();
    return lines;
  }

  // Everything left on the output until it closes (or the timeout passes).
  std::vector<std::string> drain(int timeout_ms = 10000) {
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      std::optional<std::string> line = read_line(left > 0 ? left : 0);
      if (!line) break;
      lines.push_back(*line);
    }
    return lines;
  }

  // The exit status once the process has ended within the timeout; -1 when
  // it was killed by a signal, nothing when it is still running.
  std::optional<int> wait_exit(int timeout_ms = 10000) {
    if (exited_) return status_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      usleep(2000);
    }
  }

  // Every line read so far.
  const std::vector<std::string>& transcript() const { return all_lines_; }

 private:
  // Reads more output into the buffer; false on timeout or end of output.
  bool fill(Clock::time_point deadline) {
    if (from_engine_ < 0) return false;
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left < 0) return false;
    pollfd p{from_engine_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    char chunk[65536];
    ssize_t n = read(from_engine_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int to_engine_ = -1;
  int from_engine_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string buffer_;
  std::vector<std::string> all_lines_;
};

}  // namespace tevo::testing
