// A live conversation with a UCI engine (the binary under test unless told
// otherwise) over pipes: send lines, wait for lines with a timeout, close
// the input, collect the exit status. When the session ends, the engine must
// exit by itself once its input closes, with status 0 unless the test looked
// at its status itself, and must have written no sanitizer report to its
// standard error; otherwise the test fails.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "sanitizer_report.hpp"

namespace tevo::testing {

using Clock = std::chrono::steady_clock;

class EngineSession {
 public:
  // Starts the program. Its standard error goes to a file of the session's
  // own, copied to this process's standard error when the session ends.
  explicit EngineSession(const std::string& program, const std::vector<std::string>& args = {}) {
    errors_ = memfd_create("engine-errors", MFD_CLOEXEC);
    const ChildProcess child = start_process(program, args, false, errors_);
    pid_ = child.pid;
    to_engine_ = child.to_child;
    from_engine_ = child.from_child;
  }

#ifdef TEVO_EXE
  // The engine binary under test.
  EngineSession() : EngineSession(TEVO_EXE) {}
#endif

  ~EngineSession() {
    finish();
    if (from_engine_ >= 0) close(from_engine_);
    if (errors_ >= 0) close(errors_);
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
  // it was killed by a signal, nothing when it is still running. The test
  // that asks checks the status itself.
  std::optional<int> wait_exit(int timeout_ms = 10000) {
    const std::optional<int> status = reap(timeout_ms, false);
    if (status) status_seen_ = true;
    return status;
  }

  // Kills the engine on purpose: the session then expects no exit status.
  void kill_engine() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGKILL);
    reap(-1, false);
    status_seen_ = true;
  }

  // How long the end of the session waits for the engine to exit.
  void set_exit_patience(int timeout_ms) { exit_patience_ms_ = timeout_ms; }

  // What the engine has written to its standard error so far.
  std::string errors() const {
    std::string text;
    if (errors_ < 0) return text;
    char chunk[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(errors_, chunk, sizeof chunk, at);
      if (n <= 0) return text;
      text.append(chunk, static_cast<size_t>(n));
      at += n;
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

  // Waits up to the timeout (for ever when negative) for the process to
  // end; with keep_reading its output is read meanwhile, so that it never
  // waits on a full pipe. Its status as wait_exit gives it.
  std::optional<int> reap(int timeout_ms, bool keep_reading) {
    if (exited_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, timeout_ms < 0 ? 0 : WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) {
        exited_ = true;
        status_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
      }
      if (timeout_ms >= 0 && Clock::now() >= deadline) return std::nullopt;
      if (!keep_reading || !fill(Clock::now() + std::chrono::milliseconds(2))) usleep(2000);
    }
  }

  // The end of the session: the input closed, the engine's exit awaited
  // (killed when it does not come) and its standard error copied out and
  // checked for sanitizer reports.
  void finish() {
    close_input();
    if (pid_ <= 0) return;
    if (!reap(exit_patience_ms_, true)) {
      ADD_FAILURE() << "the engine did not exit within " << exit_patience_ms_ << " ms of its input closing";
      ::kill(pid_, SIGKILL);
      reap(-1, false);
    } else if (!status_seen_ && status_ != 0) {
      ADD_FAILURE() << "the engine ended with " << (status_ < 0 ? "a signal" : "exit status " + std::to_string(status_));
    }
    const std::string text = errors();
    if (!text.empty()) std::fputs(text.c_str(), stderr);
    const std::string report = sanitizer_report(text);
    if (!report.empty()) ADD_FAILURE() << "the engine wrote a sanitizer report: " << report;
  }

  pid_t pid_ = -1;
  int to_engine_ = -1;
  int from_engine_ = -1;
  int errors_ = -1;
  bool exited_ = false;
  int status_ = -1;
  bool status_seen_ = false;
  int exit_patience_ms_ = 20000;
  std::string buffer_;
  std::vector<std::string> all_lines_;
};

}  // namespace tevo::testing
