// keepstow-run against nginx serving a site's archive as a static file (nginx answers byte
// ranges itself), through a relay that cuts the first transfer of the archive part-way: the
// next try asks for the rest, or gets the whole file again once it has changed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/calendar_day.h"
#include "base/unique_fd.h"
#include "folder/archive_names.h"
#include "support/panel_replies.h"
#include "support/program_run.h"
#include "support/sha256_hex.h"
#include "support/site_list_lines.h"
#include "support/tar_bytes.h"
#include "support/temp_folder.h"

// A relay on a loopback TCP port stands between the program and nginx, copying bytes both ways and
// ending one answer early. Each case builds nginx first, because the relay needs its socket path,
// then the relay, then runs the program with one retry. In the second case the served file is
// rewritten before the cut connection closes, so the retry already meets the new file. The case
// passes on exit status, the printed message, and the saved archive with its checksum.
extern char** environ;

namespace keepstow {
namespace {

using testing::TempFolder;

constexpr const char* kNginx = "/usr/sbin/nginx";

// Derives the address from the process id, so that test processes running side by side are
// unlikely to want the same address and port. Process 12345 gives 12345 >> 8 = 48 and 1 + 12345 %
// 250 = 96, hence 127.117.48.96. The last number stays within 1 to 250.
std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.117." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + pid % 250);
}

// nginx in the foreground, one process, everything of it in the folder, listening on a Unix
// socket there.
class Nginx {
 public:
  Nginx(const TempFolder& folder, const std::string& archivePath)
      : socket_(folder.File("nginx.sock")) {
    const std::string d = folder.Path();
    // Names are appended to d with no separator, so the folder's path has to end in a slash.
    std::filesystem::create_directories(d + "temp");
    // With no daemon and no master process, the spawned pid is the server itself, which the
    // destructor's kill and waitpid depend on. The temp paths keep nginx out of system folders
    // that an ordinary user may not write to.
    folder.Write(
        "nginx.conf",
        "daemon off;\nmaster_process off;\npid " + d + "nginx.pid;\nerror_log " + d +
            "error.log;\nevents { worker_connections 64; }\nhttp {\n"
            "  access_log off;\n"
            "  client_body_temp_path " +
            d + "temp;\n  proxy_temp_path " + d +
            "temp;\n"
            "  fastcgi_temp_path " +
            d + "temp;\n  uwsgi_temp_path " + d +
            "temp;\n"
            "  scgi_temp_path " +
            d +
            "temp;\n"
            "  server {\n    listen unix:" +
            socket_ +
            ";\n"
            "    location = /login/ {\n"
            "      add_header Set-Cookie \"session=s1; path=/\";\n"
            "      default_type text/html;\n      return 200 \"<p>signed in</p>\";\n    }\n"
            "    location = /getbackup/backup.tar.gz {\n"
            "      default_type application/x-gzip;\n      alias " +
            archivePath +
            ";\n"
            "    }\n  }\n}\n");
    std::vector<std::string> args = {kNginx, "-p",           d, "-c", d + "nginx.conf",
                                     "-e",   d + "error.log"};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kNginx, nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // Waits up to 200 × 50 ms = 10 seconds for the socket to appear. If nginx exits early, the
    // loop runs out and Ready() is false.
    for (int i = 0; pid_ != 0 && i < 200 && !std::filesystem::exists(socket_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Nginx() {
    // kill with pid 0 would signal the whole process group, this test included.
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Ready() const { return pid_ != 0 && std::filesystem::exists(socket_); }
  const std::string& Socket() const { return socket_; }

 private:
  std::string socket_;
  pid_t pid_ = 0;
};

// Listens where keepstow-run looks for the site's panel and passes each connection on to
// nginx; the first answer to a request for the archive as a whole is cut after cutAfter bytes,
// and then onCut runs.
class CuttingRelay {
 public:
  CuttingRelay(const std::string& address, std::uint16_t port, std::string target,
               std::size_t cutAfter, std::function<void()> onCut)
      : target_(std::move(target)), cutAfter_(cutAfter), onCut_(std::move(onCut)) {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The second case binds the same address and port straight after the first, whose closed
    // connections may still linger and would make bind fail.
    const int on = 1;
    ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    listening_ = ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
                 ::listen(listener_.Get(), 8) == 0;
    if (listening_) accepting_ = std::thread([this] { Accept(); });
  }
  // The order matters: the flag goes up before shutdown wakes accept4, and the accepting thread is
  // joined before passes_ is walked, as it could still be adding to it.
  ~CuttingRelay() {
    stopping_ = true;
    ::shutdown(listener_.Get(), SHUT_RDWR);
    if (accepting_.joinable()) accepting_.join();
    for (std::thread& pass : passes_) pass.join();
  }
  bool Listening() const { return listening_; }
  bool Cut() const { return cut_; }

 private:
  void Accept() {
    for (;;) {
      UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (stopping_ || !client.Valid()) return;
      passes_.emplace_back([this, fd = std::move(client)]() mutable { Pass(std::move(fd)); });
    }
  }

  // Serves one connection on its own thread until either side closes, a write falls short, the cut
  // is reached or the relay stops. Returning closes both descriptors.
  void Pass(UniqueFd client) {
    UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    target_.copy(where.sun_path, sizeof where.sun_path - 1);
    if (::connect(server.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return;
    bool cutting = false;
    std::size_t answered = 0;
    char buffer[16384];
    while (!stopping_) {
      // The 100 ms limit lets an idle connection notice stopping_, so the destructor's join does
      // not hang.
      pollfd both[2] = {{client.Get(), POLLIN, 0}, {server.Get(), POLLIN, 0}};
      if (::poll(both, 2, 100) <= 0) continue;
      if (both[0].revents != 0) {
        const ssize_t got = ::read(client.Get(), buffer, sizeof buffer);
        if (got <= 0) return;
        const std::string_view request(buffer, static_cast<std::size_t>(got));
        // The exchange comes last, so sign-in and Range requests leave cut_ alone. Only one
        // request can win it; a later request for the whole file passes uncut, which the
        // changed-file case needs.
        if (request.starts_with("GET /getbackup/") && request.find("\r\nRange:") == request.npos &&
            !cut_.exchange(true)) {
          cutting = true;
        }
        if (::write(server.Get(), buffer, static_cast<std::size_t>(got)) != got) return;
      }
      if (both[1].revents != 0) {
        ssize_t got = ::read(server.Get(), buffer, sizeof buffer);
        if (got <= 0) return;
        // The count includes response headers. With full reads and a cut at 150000, nine reads
        // pass 147456 bytes and the tenth is trimmed to 2544.
        if (cutting) got = static_cast<ssize_t>(std::min<std::size_t>(got, cutAfter_ - answered));
        if (::write(client.Get(), buffer, static_cast<std::size_t>(got)) != got) return;
        answered += static_cast<std::size_t>(got);
        if (cutting && answered == cutAfter_) {
          // Runs before the close, so the file has changed by the time the program sees the
          // transfer break.
          if (onCut_) onCut_();
          return;  // both connections close here
        }
      }
    }
  }

  std::string target_;
  std::size_t cutAfter_;
  std::function<void()> onCut_;
  UniqueFd listener_;
  bool listening_ = false;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> cut_ = false;
  std::thread accepting_;
  std::vector<std::thread> passes_;  // only the accepting thread adds to it, before the join
};

TEST(NginxResume, ACutTransferFromAStaticFileResumesOrStartsOverWhenTheFileChanged) {
  if (::access(kNginx, X_OK) != 0) {
    GTEST_SKIP() << "nginx is not installed: apt-get install nginx-light, with a "
                    "/usr/sbin/policy-rc.d that exits 101 so that its service does not start";
  }
  // Must stay longer than the relay's 150000 bytes even when compressed, or the transfer would end
  // uncut.
  const std::string archive = testing::TarGzOf(testing::NoiseBytes(400000, 7));
  const struct {
    const char* what;
    bool changeFile;
    // The {} is replaced by the address below. The first text stops before the offset, which
    // depends on how many header bytes the cut counted.
    std::string told;
  } cases[] = {
      {"the file stands as it was", false, "Докачка архива сайта http://{} с "},
      {"the file was written anew meanwhile", true,
       "Докачка архива сайта http://{} невозможна, архив скачивается заново"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder server;
    TempFolder folder;
    server.Write("backup.tar.gz", archive);
    Nginx nginx(server, server.File("backup.tar.gz"));
    ASSERT_TRUE(nginx.Ready()) << server.Read("error.log");
    const std::string address = OwnLoopbackAddress();
    // Written anew, bytes and all, an hour later: its ETag and Last-Modified are another file's.
    const auto rewrite = [&] {
      server.Write("backup.tar.gz", archive);
      // nginx makes the ETag from modification time and size. The size is unchanged here, so the
      // shifted time alone tells the two files apart.
      const timespec later[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
      ::utimensat(AT_FDCWD, server.File("backup.tar.gz").c_str(), later, 0);
    };
    // The callback runs on a relay thread while the test waits for the program; without a change
    // it is empty and the relay skips it.
    CuttingRelay relay(address, 2082, nginx.Socket(), 150000,
                       c.changeFile ? std::function<void()>(rewrite) : nullptr);
    ASSERT_TRUE(relay.Listening());
    folder.Write("sites.ini", testing::SiteLine("http://" + address, "demo", "demo"));

    const testing::ProgramOutcome run = testing::RunProgram(
        {KEEPSTOW_RUN_PATH, "--folder", folder.Path(), "--retries", "1", "--retry-delay", "0"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(relay.Cut());
    std::string told = c.told;
    told.replace(told.find("{}"), 2, address);
    EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
    const std::string name = BackupFileName("http://" + address, DateStamp(LocalToday()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary archives.
    EXPECT_TRUE(folder.Read(name) == archive);
    // A SHA-256 in hex is 64 characters; whatever follows it in the file is not checked.
    EXPECT_EQ(folder.Read(name + ".sha256").substr(0, 64), testing::Sha256HexOf(archive));
  }
}

}  // namespace
}  // namespace keepstow
