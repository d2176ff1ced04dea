// Starting a program with pipes to its standard streams, and running one to
// its end with given input while collecting its output, standard error and
// exit status (tests, benchmarks and tools).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace tevo::testing {

// A started program and this side's ends of its pipes (-1 where none).
struct ChildProcess {
  pid_t pid = -1;  // -1 when it could not be started
  int to_child = -1;
  int from_child = -1;
  int errors_from_child = -1;
};

// Starts `program` with `args`, its standard input and output on pipes, its
// standard error on a pipe too when capture_errors, else on `errors_to` when
// that is an open descriptor, else shared with this process. Writing to a
// child that has gone returns an error instead of ending this process. No
// other child inherits this side's ends.
inline ChildProcess start_process(const std::string& program, const std::vector<std::string>& args,
                                  bool capture_errors, int errors_to = -1) {
  signal(SIGPIPE, SIG_IGN);
  ChildProcess child;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
  };
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || (capture_errors && pipe2(err, O_CLOEXEC) != 0)) {
    close_all();
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (capture_errors) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  else if (errors_to >= 0) posix_spawn_file_actions_adddup2(&actions, errors_to, 2);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]), close(out[1]);
  if (err[1] >= 0) close(err[1]);
  if (!started) {
    close(in[1]), close(out[0]);
    if (err[0] >= 0) close(err[0]);
    return child;
  }
  child.pid = pid;
  child.to_child = in[1];
  child.from_child = out[0];
  child.errors_from_child = err[0];
  return child;
}

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;     // exit status, or -1 when killed or not started
  bool timed_out = false;
};

// Starts `program` with `args`, writes `input` to its standard input and
// closes it, then reads both output streams until the program exits or the
// timeout passes (then it is killed).
inline ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& input = "", int timeout_ms = 60000) {
  ProcessResult result;
  ChildProcess child = start_process(program, args, true);
  if (child.pid < 0) return result;
  const pid_t pid = child.pid;
  int to_child = child.to_child, from_child = child.from_child, errors = child.errors_from_child;
  size_t written = 0;
  if (input.empty()) close(to_child), to_child = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({from_child, POLLIN, 0});
    if (err_open) fds.push_back({errors, POLLIN, 0});
    if (to_child >= 0) fds.push_back({to_child, POLLOUT, 0});
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds.data(), fds.size(), left) <= 0) continue;
    for (const pollfd& p : fds) {
      if (!p.revents) continue;
      if (p.fd == to_child) {
        ssize_t n = write(to_child, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n <= 0 || written == input.size()) close(to_child), to_child = -1;
        continue;
      }
      char buffer[65536];
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      std::string& sink = p.fd == from_child ? result.out : result.err;
      if (n > 0)
        sink.append(buffer, static_cast<size_t>(n));
      else
        (p.fd == from_child ? out_open : err_open) = false;
    }
  }
  if (to_child >= 0) close(to_child);
  close(from_child), close(errors);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

#ifdef TEVO_EXE
// Runs the engine binary under test.
inline ProcessResult run_engine(const std::vector<std::string>& args, const std::string& input = "",
                                int timeout_ms = 60000) {
  return run_process(TEVO_EXE, args, input, timeout_ms);
}
#endif

}  // namespace tevo::testing
