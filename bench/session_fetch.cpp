// Throughput check of the control-panel session, driven by bench/session-throughput.
//   session_fetch --serve BYTES [--tls DIR]   serve a body of BYTES on 127.0.0.1, print the
//                                             port; with --tls over TLS, the certificate's
//                                             throw-away authority in DIR/ca.pem
//   session_fetch --fetch PORT FILE [--tls]   fetch it with the session into FILE, print
//                                             figures; with --tls from https://127.0.0.1:PORT
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "panel/control_panel_session.h"
#include "throwaway_authority/throwaway_authority.h"

namespace {

// A file written in large blocks, as the program's own archive writer would.
class FileSink : public keepstow::BodySink {
 public:
  // O_TRUNC empties an existing file, so a repeated fetch into the same path starts from nothing.
  explicit FileSink(const char* path)
      : fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    // A throw here leaves the constructor, so the destructor never runs on the invalid descriptor.
    if (fd_ < 0) throw std::runtime_error(std::string("cannot create ") + path);
    buffer_.reserve(kBlock);
  }
  // Only closes the descriptor: bytes still in the buffer are not written, so the owner must call
  // Flush() after the last Write().
  ~FileSink() override { ::close(fd_); }

  void Write(const char* data, std::size_t size) override {
    // Flushing comes before the append, so the buffer stays within its reserved block. With
    // 1,000,000 bytes held and 100,000 arriving, the sum passes 1,048,576: the held bytes go out
    // and the new 100,000 start the next block. A single piece larger than a block is still taken
    // whole, and the vector grows for it.
    if (buffer_.size() + size > kBlock) Flush();
    buffer_.insert(buffer_.end(), data, data + size);
  }

  void Flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      // write() may accept fewer bytes than asked, so the loop resumes at done until the whole
      // buffer is out. The buffer is cleared only after that.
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

// Finds the line of /proc/self/status that begins with field and returns its number, or -1 when
// there is none. The field must include its colon: atol skips the blanks after it and stops at the
// unit, but would read 0 from a colon.
long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// The server's side of one connection: plain, or TLS on the socket.
class ServerStream {
 public:
  // Takes ownership of fd. With a TLS context the handshake runs here and blocks until it ends; if
  // it fails, Alive() is false and the stream must not be used for data.
  ServerStream(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls == nullptr) return;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1) alive_ = false;
  }
  ~ServerStream() {
    // SSL_set_fd leaves the socket's ownership with the caller, so SSL_free does not close it and
    // the close below is needed in both modes.
    if (ssl_ != nullptr) SSL_free(ssl_);
    ::close(fd_);
  }
  bool Alive() const { return alive_; }
  long Receive(char* data, std::size_t size) {
    if (ssl_ == nullptr) return ::recv(fd_, data, size, 0);
    return SSL_read(ssl_, data, static_cast<int>(size));
  }
  long Send(const char* data, std::size_t size) {
    if (ssl_ == nullptr) return ::send(fd_, data, size, MSG_NOSIGNAL);
    // SSL_write has no counterpart to MSG_NOSIGNAL, so over TLS it is the ignored SIGPIPE in
    // Serve() that keeps a vanished client from ending the process.
    return SSL_write(ssl_, data, static_cast<int>(size));
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool alive_ = true;
};

SSL_CTX* ServerTls(const std::string& dir) {
  const keepstow::ThrowawayAuthority authority;
  const keepstow::ServerIdentity identity = authority.Issue({"127.0.0.1"});
  authority.WriteCertificate(dir + "/ca.pem");
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  BIO* certificate = BIO_new_mem_buf(identity.certificatePem.data(),
                                     static_cast<int>(identity.certificatePem.size()));
  BIO* key = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
  X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
  SSL_CTX_use_certificate(context, x509);
  SSL_CTX_use_PrivateKey(context, pkey);
  // The context holds its own references to the certificate and key, so the local ones are
  // released here.
  X509_free(x509);
  EVP_PKEY_free(pkey);
  BIO_free(certificate);
  BIO_free(key);
  return context;
}

int Serve(unsigned long long size, SSL_CTX* tls) {
  // A client that leaves mid-body must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the kernel pick a free one; getsockname then reads back which
  // it was.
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
  // endl flushes, so a driver reading through a pipe gets the port before the server blocks in
  // accept4. The socket is already listening by then.
  std::cout << ntohs(address.sin_port) << std::endl;
  const std::vector<char> block(1 << 20, 'x');
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are served one after another; the stream closes its socket at the end of each
    // pass, including the early continue.
    ServerStream stream(fd, tls);
    if (!stream.Alive()) continue;
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the request's head; the request itself is not examined,
    // and each one gets the same body.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const long n = stream.Receive(buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                             "\r\nConnection: close\r\n\r\n";
    bool alive = stream.Send(head.data(), head.size()) > 0;
    for (unsigned long long left = size; alive && left > 0;) {
      // The last piece is cut to what is left: 2,500,000 bytes go out as two blocks of 1,048,576
      // and one of 402,848 when each send is taken whole. A shorter send only lowers left by what
      // was accepted.
      const std::size_t piece = left < block.size() ? static_cast<std::size_t>(left) : block.size();
      const long n = stream.Send(block.data(), piece);
      alive = n > 0;
      if (alive) left -= static_cast<unsigned long long>(n);
    }
  }
}

int Fetch(std::uint16_t port, const char* path, bool tls) {
  // Read before the session exists, as the baseline for the peak printed at the end.
  const long idle = StatusKib("VmRSS:");
  keepstow::ControlPanelSession session({port, std::chrono::minutes(5), port});
  // Plain HTTP written as such: a bare host would first try TLS on the port, which this server,
  // waiting for a request's blank line, leaves unanswered until the TLS try gives up.
  const keepstow::SiteAddress site = keepstow::ParseSiteAddress(
      tls ? "https://127.0.0.1:" + std::to_string(port) : "http://127.0.0.1");
  unsigned long long bytes = 0, events = 0;
  // Stands in for the window's clock tick.
  session.OnWork = [&](std::size_t size) {
    bytes += size;
    ++events;
  };
  const auto start = std::chrono::steady_clock::now();
  {
    // The scope puts the final flush and the close of the file inside the timed span, as is the
    // disconnect after it.
    FileSink file(path);
    session.FetchBackup(site, file);
    file.Flush();
  }
  session.Disconnect();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // VmHWM is the highest resident size of the whole process so far, so it can be read after the
  // transfer is over.
  std::cout << "bytes " << bytes << "\nevents " << events << "\nseconds " << seconds
            << "\nidle_rss_kib " << idle << "\npeak_rss_kib " << StatusKib("VmHWM:") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
      return Serve(std::stoull(argv[2]), nullptr);
    }
    if (argc == 5 && std::strcmp(argv[1], "--serve") == 0 && std::strcmp(argv[3], "--tls") == 0) {
      // ServerTls() finishes before Serve() starts, so ca.pem is already in place when the port is
      // printed.
      return Serve(std::stoull(argv[2]), ServerTls(argv[4]));
    }
    // The argument count is tested first, so argv[4] is only read when it exists.
    const bool tls = argc == 5 && std::strcmp(argv[4], "--tls") == 0;
    if ((argc == 4 || tls) && std::strcmp(argv[1], "--fetch") == 0) {
      return Fetch(static_cast<std::uint16_t>(std::stoul(argv[2])), argv[3], tls);
    }
    std::cerr << "usage: session_fetch --serve BYTES [--tls DIR] | --fetch PORT FILE [--tls]\n";
    return 2;
  } catch (const std::exception& error) {
    // Bad numbers from stoull or stoul, file errors and exceptions from the session end here with
    // status 1; wrong usage gives 2.
    std::cerr << error.what() << "\n";
    return 1;
  }
}
