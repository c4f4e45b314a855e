/*
 * Runs a helper program beside a test and waits for the first line it prints. The constructor
 * spawns it with its output on a pipe and reads that pipe until a newline, the end of the output
 * or a 30 second limit; the destructor stops and reaps it. A pid_ of 0 means nothing was started,
 * and both the reading loop and the destructor rely on that.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace keepstow::testing {

namespace {

// The pointers lead into the strings' own buffers, so the strings must outlive them unchanged. The
// null at the end is how the spawned program's argument and environment lists are terminated.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
  int ends[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 puts on its standard
  // output does not carry the flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  std::vector<std::string> argumentTexts = arguments;
  std::vector<std::string> environmentTexts = environment;
  std::vector<char*> argv = Pointers(argumentTexts);
  std::vector<char*> envp = Pointers(environmentTexts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char c = 0;
  while (pid_ != 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{ends[0], POLLIN, 0};
    // Waits at most 100 ms at a time, so the deadline is looked at again even when the child stays
    // silent.
    if (::poll(&readable, 1, 100) <= 0) continue;
    // A read of 0 bytes means the child closed its output. That can be seen only because this
    // process has already closed its own writing end.
    if (::read(ends[0], &c, 1) != 1 || c == '\n') break;
    firstLine_ += c;
  }
  // Text without its newline is dropped, so a half-written line never passes for the ready
  // message.
  if (c != '\n') firstLine_.clear();
  ::close(ends[0]);
}

ChildProcess::~ChildProcess() {
  // Besides having nothing to stop, kill with pid 0 would signal this process's whole group, the
  // test included.
  if (pid_ == 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables) {
  std::vector<std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool replaced = false;
    for (const std::string& variable : variables) {
      // The compared prefix includes the equals sign: "PATH=/x" replaces "PATH=..." but leaves
      // "PATH_EXTRA=..." alone.
      replaced = replaced || text.starts_with(variable.substr(0, variable.find('=') + 1));
    }
    if (!replaced) all.push_back(text);
  }
  all.insert(all.end(), variables.begin(), variables.end());
  return all;
}

}  // namespace keepstow::testing
