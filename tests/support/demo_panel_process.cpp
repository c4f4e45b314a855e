#include "support/demo_panel_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace keepstow::testing {

namespace {
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}
}  // namespace

DemoPanelProcess::DemoPanelProcess(const std::string& program, std::vector<std::string> args,
                                   const std::string& listenAddress)
    : log_(folder_.File("panel.log")) {
  args.insert(args.begin(), program);
  args.insert(args.end(), {"--listen", listenAddress});
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    pid_ = 0;
    throw std::runtime_error("cannot start " + args[0]);
  }
  firstLine_ = ReadLine(out[0]);
  ::close(out[0]);
  const std::string prefix = "listening on ";
  const auto colon = firstLine_.rfind(':');
  if (firstLine_.starts_with(prefix) && colon != std::string::npos) {
    port_ = std::stoi(firstLine_.substr(colon + 1));
  }
}

int DemoPanelProcess::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, &status_, 0);
    pid_ = 0;
  }
  return status_;
}

std::string DemoPanelProcess::Log() const {
  std::ifstream in(log_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace keepstow::testing
