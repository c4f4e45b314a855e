// Throughput check of the control-panel session, driven by bench/session-throughput.
//   session_fetch --serve BYTES         serve a body of BYTES on 127.0.0.1, print the port
//   session_fetch --fetch PORT FILE     fetch it with the session into FILE, print figures
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "backup/control_panel_session.h"

namespace {

// A file written in large blocks, as the program's own archive writer would.
class FileSink : public keepstow::BodySink {
 public:
  explicit FileSink(const char* path)
      : fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error(std::string("cannot create ") + path);
    buffer_.reserve(kBlock);
  }
  ~FileSink() override { ::close(fd_); }

  void Write(const char* data, std::size_t size) override {
    if (buffer_.size() + size > kBlock) Flush();
    buffer_.insert(buffer_.end(), data, data + size);
  }

  void Flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0) throw std::runtime_error(std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  int fd_;
  std::vector<char> buffer_;
};

long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

int Serve(unsigned long long size) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::cout << ntohs(address.sin_port) << std::endl;
  const std::vector<char> block(1 << 20, 'x');
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                             "\r\nConnection: close\r\n\r\n";
    bool alive = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    for (unsigned long long left = size; alive && left > 0;) {
      const std::size_t piece = left < block.size() ? static_cast<std::size_t>(left) : block.size();
      const ssize_t n = ::send(fd, block.data(), piece, MSG_NOSIGNAL);
      alive = n > 0;
      if (alive) left -= static_cast<unsigned long long>(n);
    }
    ::close(fd);
  }
}

int Fetch(std::uint16_t port, const char* path) {
  const long idle = StatusKib("VmRSS:");
  keepstow::ControlPanelSession session({port, std::chrono::minutes(5)});
  unsigned long long bytes = 0, events = 0;
  // Stands in for the window's clock tick.
  session.OnWork = [&](std::size_t size) {
    bytes += size;
    ++events;
  };
  const auto start = std::chrono::steady_clock::now();
  {
    FileSink file(path);
    session.FetchBackup("127.0.0.1", file);
    file.Flush();
  }
  session.Disconnect();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "bytes " << bytes << "\nevents " << events << "\nseconds " << seconds
            << "\nidle_rss_kib " << idle << "\npeak_rss_kib " << StatusKib("VmHWM:") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) return Serve(std::stoull(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0) {
      return Fetch(static_cast<std::uint16_t>(std::stoul(argv[2])), argv[3]);
    }
    std::cerr << "usage: session_fetch --serve BYTES | --fetch PORT FILE\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
