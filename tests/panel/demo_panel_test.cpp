// The demo control panel, run as its own process and spoken to over loopback with a plain
// socket: what the backup run and the benchmarks rely on it for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/win1251.h"
#include "panel/control_panel_session.h"
#include "support/demo_panel_process.h"
#include "support/failure_of.h"
#include "support/panel_calls.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"

namespace keepstow {
namespace {

using testing::DemoPanelProcess;
using testing::FailureOf;
using testing::FetchBackup;
using testing::SignIn;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// A client on one connection, sending requests as the backup run does.
class Client {
 public:
  // The blocking connect throws on failure, so a panel that is not listening fails the test here
  // and a constructed client is connected. The port is narrowed to 16 bits, so callers first check
  // that the panel reported a port other than 0.
  explicit Client(int port) {
    socket_.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
  }

  // Writes the request by hand and lets Beast parse the answer, chunked or not, so the returned
  // body holds only the payload. It can be called repeatedly while the panel keeps the connection
  // open. A body framed by neither a length nor chunks ends with the connection, so such a request
  // has to be the client's last. Network and parse errors are thrown.
  http::response<http::string_body> Get(const std::string& target, const std::string& cookie = {}) {
    std::string request =
        "GET " + target + " HTTP/1.1\r\nContent-Type: text/html\r\nHost: 127.0.0.1:2082\r\n";
    // An empty cookie leaves the header out altogether, which is how a client without a session
    // looks to the panel.
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    request += "\r\n";
    asio::write(socket_, asio::buffer(request));
    http::response_parser<http::string_body> parser;
    // Beast limits a response body by default and fails the read beyond that; raising the limit
    // leaves the size of the archive to the tests' own checks.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    http::read(socket_, buffer_, parser);
    return parser.release();
  }

  // Sends a request and reads the raw bytes until the panel closes or resets the connection.
  std::string ReadUntilClosed(const std::string& target, const std::string& cookie,
                              boost::system::error_code& ending) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n";
    asio::write(socket_, asio::buffer(request));
    std::string bytes;
    // With a growing buffer and no completion condition this reads on until an error, so the end
    // of the stream is reported in `ending`, as eof or connection_reset, and not thrown. The
    // result holds the response head as well as the body, with any chunk framing left in.
    asio::read(socket_, asio::dynamic_buffer(bytes), ending);
    return bytes;
  }

 private:
  // Declared before the socket, which is built on it and must be destroyed first.
  asio::io_context io_;
  tcp::socket socket_{io_};
  // Kept between calls because a read may take in bytes past the current response, and the next
  // Get has to start with them.
  boost::beast::flat_buffer buffer_;
};

// Inflates every gzip member in turn, as a reader of a multi-member .gz file does.
std::optional<std::string> Gunzip(const std::string& gz) {
  std::string out;
  z_stream stream{};
  // 15 selects the largest window, 32 KB, and adding 16 makes zlib accept only the gzip wrapper,
  // with its header and trailing checksum.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  stream.avail_in = static_cast<uInt>(gz.size());
  std::vector<char> chunk(1 << 16);
  bool complete = false;
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    // Appended before the result is looked at, since the call that reports the end of a member can
    // also deliver its last bytes. The count is the chunk size less the room left over.
    out.append(chunk.data(), chunk.size() - stream.avail_out);
    if (result == Z_STREAM_END) {
      complete = true;
      if (stream.avail_in == 0) break;
      // Input remains, so another member must follow. The reset keeps the input position, and
      // clearing `complete` means that this new member has to finish too.
      inflateReset(&stream);
      complete = false;
    } else if (result != Z_OK) {
      // Truncated input ends here as well: with nothing left to read or write, inflate returns
      // Z_BUF_ERROR, so the loop cannot spin forever.
      break;
    }
  }
  inflateEnd(&stream);
  if (!complete) return std::nullopt;
  return out;
}

// Reads a numeric tar field, whose digits are octal text: "00000001000" gives 512. Parsing stops
// at the first character that is not an octal digit, such as a closing NUL or space; a field with
// no digits at all throws.
std::uint64_t Octal(const std::string& tar, std::size_t at, std::size_t width) {
  return std::stoull(tar.substr(at, width), nullptr, 8);
}

// Checks a tar stream block by block: header checksums, sizes, and the two zero blocks at its end.
// Returns the number of files, or a failure.
::testing::AssertionResult IsCompleteTar(const std::string& tar, int& files) {
  files = 0;
  std::size_t at = 0;
  // A size field that points past the end of the data also leaves this loop, and so reaches the
  // failure below it.
  while (at + 512 <= tar.size()) {
    const std::string header = tar.substr(at, 512);
    if (header == std::string(512, '\0')) {
      // The first zero block must start exactly the last 1024 bytes. A single zero block fails,
      // and so does extra zero padding after the second.
      if (tar.substr(at) != std::string(1024, '\0')) {
        return ::testing::AssertionFailure() << "no two zero blocks at the end, at " << at;
      }
      return ::testing::AssertionSuccess();
    }
    // Only the five letters are compared, so the differing bytes that follow them in the POSIX and
    // GNU formats do not matter.
    if (header.compare(257, 5, "ustar") != 0)
      return ::testing::AssertionFailure() << "no ustar header at " << at;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) {
      // The checksum is defined with its own eight bytes, 148 to 155, counted as spaces, which add
      // 8 * 32 = 256. The other bytes are taken as unsigned, so that values above 127 do not lower
      // the sum.
      sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    }
    if (Octal(header, 148, 7) != sum)
      return ::testing::AssertionFailure() << "bad checksum at " << at;
    // Skips the header and the contents rounded up to whole blocks. A size of 513 gives (513 +
    // 511) / 512 = 2 blocks, so the step is 512 + 1024 = 1536; a size of 0 steps over the header
    // alone.
    at += 512 + (Octal(header, 124, 11) + 511) / 512 * 512;
    ++files;
  }
  return ::testing::AssertionFailure() << "tar ends inside a file or header";
}

// Keeps the name=value pair and drops the attributes: "session=abc; Path=/" becomes "session=abc".
// Without a semicolon the whole value is kept, and without the header the result is empty, which
// Get then sends as no cookie.
std::string SessionCookie(const http::response<http::string_body>& login) {
  const std::string set_cookie(login[http::field::set_cookie]);
  return set_cookie.substr(0, set_cookie.find(';'));
}

TEST(DemoPanelTest, SignedInFetchGivesACompleteTarGzInEachFraming) {
  struct Case {
    const char* framing;  // extra option
    bool announces_length;
  };
  for (const Case& c : {Case{"", true}, Case{"--chunked", false}, Case{"--no-length", false}}) {
    SCOPED_TRACE(c.framing);
    std::vector<std::string> args = {"--user",         "site1", "--pass",   "p&ss=1",
                                     "--archive-size", "3M",    "--verbose"};
    // The default framing has no option of its own, and an empty string would otherwise reach the
    // panel as an argument.
    if (*c.framing) args.push_back(c.framing);
    DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, args);
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();

    // Login and backup on one kept-alive connection; the password is decoded, "&" and all.
    Client client(panel.Port());
    // %26 and %3D stand for "&" and "=". Unescaped, the "&" would end the parameter and the panel
    // would see the password as just "p".
    const auto login = client.Get("/login/?user=site1&pass=p%26ss%3D1");
    EXPECT_EQ(login.result_int(), 200);
    EXPECT_EQ(login[http::field::content_type], "text/html; charset=utf-8");
    const std::string cookie = SessionCookie(login);
    EXPECT_TRUE(cookie.starts_with("session=")) << cookie;
    EXPECT_TRUE(login.keep_alive());

    const auto backup = client.Get("/getbackup/backup.tar.gz", cookie);
    EXPECT_EQ(backup.result_int(), 200);
    EXPECT_EQ(backup[http::field::content_type], "application/x-gzip");
    // Only the default framing states a length; the other two must leave it out, or they would not
    // exercise a client that learns the size at the end.
    EXPECT_EQ(backup.has_content_length(), c.announces_length);
    EXPECT_EQ(backup.body().size(), 3u << 20);
    const auto tar = Gunzip(backup.body());
    ASSERT_TRUE(tar.has_value());
    int files = 0;
    EXPECT_TRUE(IsCompleteTar(*tar, files));
    EXPECT_GT(files, 1);

    // Stop gives the raw wait status, so 0 means both a normal exit and an exit code of 0; death
    // by a signal would be nonzero.
    EXPECT_EQ(panel.Stop(), 0) << "exit status after SIGTERM";
    const std::string log = panel.Log();
    EXPECT_NE(log.find("user=site1&pass=(hidden)"), std::string::npos) << log;
    // Looks for the password as it was spelled in the request, since a logged target would carry
    // it in its encoded form.
    EXPECT_EQ(log.find("p%26ss"), std::string::npos) << "the password is logged: " << log;
  }
}

// Enough where only the length matters: the bytes are counted and dropped.
class CountingSink : public BodySink {
 public:
  void Write(const char*, std::size_t size) override { bytes += size; }
  std::size_t bytes = 0;
};

// The panel's plain port sends everything to its TLS port, as real panels do; the session
// follows there trusting the panel's authority, or goes there at once for an https address.
TEST(DemoPanelTest, ServesTlsWithItsOwnAuthorityAndRedirectsThePlainPortThere) {
  // Declared before the panel, so it is destroyed after it and the folder is still there while the
  // panel runs.
  const testing::TempFolder folder;
  DemoPanelProcess panel(
      KEEPSTOW_DEMO_PANEL_PATH,
      {"--any-login", "--archive-size", "64K", "--tls-dir", folder.File("tls"), "--tls-port", "0",
       "--redirect-to-tls", "--port-file", folder.File("ports")});
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  // The port file holds the plain port and then the TLS port. With --tls-port 0 the real number is
  // not known beforehand, so this is where the test learns it. A missing number leaves 0, which
  // the assertions below catch.
  std::istringstream ports(folder.Read("ports"));
  int plainPort = 0, tlsPort = 0;
  ports >> plainPort >> tlsPort;
  ASSERT_EQ(plainPort, panel.Port());
  ASSERT_NE(tlsPort, 0);
  // Built once the panel has started, as the certificate comes from the panel's own TLS folder,
  // and kept in scope for both sessions in the loop.
  const testing::TrustedAuthority trusted(std::filesystem::path(folder.File("tls/ca.pem")));

  for (const char* site : {"127.0.0.1", "https://localhost"}) {
    // Neither site names a port, so the session has to take both the plain and the TLS port from
    // these settings.
    ControlPanelSession session(SessionSettings{static_cast<std::uint16_t>(plainPort),
                                                std::chrono::seconds(20),
                                                static_cast<std::uint16_t>(tlsPort)});
    CountingSink archive;
    SignIn(session, site, "u", "p");
    FetchBackup(session, site, archive);
    EXPECT_EQ(archive.bytes, 64u << 10) << site;
  }
  // A plain client is answered with the same target on the TLS port.
  Client client(panel.Port());
  // Sent without a cookie: the move to TLS is answered before any question of a session, and the
  // query must survive it unchanged.
  const auto moved = client.Get("/getbackup/backup.tar.gz?x=1");
  EXPECT_EQ(moved.result_int(), 301);
  EXPECT_EQ(moved[http::field::location],
            "https://127.0.0.1:" + std::to_string(tlsPort) + "/getbackup/backup.tar.gz?x=1");
}

// Keeps the body whole.
class StringSink : public BodySink {
 public:
  // The body can arrive in several pieces, so each is appended. The explicit size matters because
  // an archive contains zero bytes.
  void Write(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::string bytes;
};

// Web servers in front of a panel: one gzips the archive once more, one only labels its own
// compression; the file gets the archive either way, and a coding it cannot undo is named.
TEST(DemoPanelTest, TheSessionStoresTheArchiveWhateverContentEncodingAServerPutsOnIt) {
  struct Case {
    std::vector<std::string> options;
    std::string failure;
  };
  // With --wrap-archive the session must undo one layer of gzip; with the label alone it must
  // leave the archive compressed. The "GZIP" case requires the coding name to be matched without
  // regard to case, and "br" must fail with exactly this text.
  const Case cases[] = {
      {{"--content-encoding", "gzip", "--wrap-archive"}, ""},
      {{"--content-encoding", "x-gzip", "--wrap-archive", "--chunked"}, ""},
      {{"--content-encoding", "x-gzip"}, ""},
      {{"--content-encoding", "GZIP"}, ""},
      {{"--content-encoding", "br"}, "Unsupported content encoding: br"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.at(1));
    std::vector<std::string> args = {"--any-login", "--archive-size", "64K"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, args);
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
    ControlPanelSession session(
        SessionSettings{static_cast<std::uint16_t>(panel.Port()), std::chrono::seconds(20)});
    StringSink archive;
    std::string failure;
    // The error text is kept and compared, so an unexpected failure shows up as a mismatch for its
    // case and does not end the whole test.
    try {
      SignIn(session, "127.0.0.1", "u", "p");
      FetchBackup(session, "127.0.0.1", archive);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, c.failure);
    if (!c.failure.empty()) continue;
    // The exact size shows that neither too many nor too few layers were removed. Gunzip strips
    // only one, so a wrapper left in place would also give IsCompleteTar a gzip file with no ustar
    // header.
    EXPECT_EQ(archive.bytes.size(), 64u << 10);
    const auto tar = Gunzip(archive.bytes);
    ASSERT_TRUE(tar.has_value());
    int files = 0;
    EXPECT_TRUE(IsCompleteTar(*tar, files));
  }
}

// The panel drops the backup request that comes on the login's kept-alive connection; the
// session sends it once more on a new one and gets the archive.
TEST(DemoPanelTest, TheSessionAsksAgainWhenTheReusedConnectionIsDroppedUnanswered) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--any-login", "--archive-size", "64K", "--drop-reused", "--verbose"});
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  ControlPanelSession session(
      SessionSettings{static_cast<std::uint16_t>(panel.Port()), std::chrono::seconds(20)});
  StringSink archive;
  SignIn(session, "127.0.0.1", "u", "p");
  FetchBackup(session, "127.0.0.1", archive);
  EXPECT_EQ(archive.bytes.size(), 64u << 10);
  EXPECT_EQ(panel.Stop(), 0);
  // Proves that the drop took place; without this the test would also pass if the first request
  // had simply been answered.
  EXPECT_NE(panel.Log().find("dropped unanswered"), std::string::npos) << panel.Log();
}

TEST(DemoPanelTest, ArchiveSizeIsExactFromTheSmallestUp) {
  for (const char* size : {"0", "1700", "20000", "1M"}) {
    SCOPED_TRACE(size);
    DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--any-login", "--archive-size", size});
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine();
    Client client(panel.Port());
    const std::string cookie = SessionCookie(client.Get("/login/?user=any&pass=thing"));
    const auto backup = client.Get("/getbackup/backup.tar.gz", cookie);
    // stoull would read "1M" as 1, so that size is spelled out as 1 << 20 = 1048576.
    const std::uint64_t expected = std::string(size) == "1M" ? 1 << 20 : std::stoull(size);
    // 1607 bytes is the smallest archive expected: a request for 0 gives 1607, while 1700 is
    // already above it and must be met to the byte.
    EXPECT_EQ(backup.body().size(), std::max<std::uint64_t>(expected, 1607));
    const auto tar = Gunzip(backup.body());
    ASSERT_TRUE(tar.has_value());
    int files = 0;
    EXPECT_TRUE(IsCompleteTar(*tar, files));
  }
}

TEST(DemoPanelTest, WithoutSessionTheBackupRedirectsToAnHtmlLoginPage) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "site1", "--pass", "right"});
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine();
  Client client(panel.Port());

  // A refused login still answers 200, so a client can tell it only by the missing cookie and the
  // text of the page.
  const auto failed = client.Get("/login/?user=site1&pass=wrong");
  EXPECT_EQ(failed.result_int(), 200);
  EXPECT_EQ(failed.count(http::field::set_cookie), 0u);
  EXPECT_NE(failed.body().find("Login failed"), std::string::npos);

  // No cookie, a session value the panel did not issue, and a cookie of another name must all be
  // treated alike. The requests share one connection, so the panel must also keep it open after
  // each redirect.
  for (const std::string cookie : {"", "session=forged", "other=1"}) {
    SCOPED_TRACE(cookie);
    const auto moved = client.Get("/getbackup/backup.tar.gz", cookie);
    EXPECT_EQ(moved.result_int(), 302);
    EXPECT_EQ(moved[http::field::location], "/login/");
  }
  const auto page = client.Get("/login/");
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_NE(page.body().find("<form"), std::string::npos);
}

TEST(DemoPanelTest, CutAndResetStopTheBodyAfterTheGivenBytes) {
  struct Case {
    const char* option;
    bool reset;
  };
  for (const Case& c : {Case{"--cut-after", false}, Case{"--reset-after", true}}) {
    SCOPED_TRACE(c.option);
    DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                           {"--any-login", "--archive-size", "2M", c.option, "100000"});
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine();
    std::string cookie;
    {
      // The scope closes the login's connection, so the backup request below travels on a fresh
      // one.
      Client login(panel.Port());
      cookie = SessionCookie(login.Get("/login/?user=a&pass=b"));
    }
    Client client(panel.Port());
    boost::system::error_code ending;
    const std::string bytes = client.ReadUntilClosed("/getbackup/backup.tar.gz", cookie, ending);
    // An orderly close reads as eof and an abortive one as connection_reset, and a client meets
    // these as different errors.
    const boost::system::error_code expected = c.reset
                                                   ? make_error_code(asio::error::connection_reset)
                                                   : make_error_code(asio::error::eof);
    EXPECT_EQ(ending, expected) << ending.message();
    const auto head_end = bytes.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    // The head still promises the full 2 * 1048576 bytes although only 100000 follow; that gap is
    // what lets a client notice the cut.
    EXPECT_NE(bytes.find("Content-Length: 2097152\r\n"), std::string::npos);
    // The 4 is the length of the "\r\n\r\n" that ends the head; what remains is the body alone.
    EXPECT_EQ(bytes.size() - head_end - 4, 100000u);
  }
}

// Paced in small writes after a delay, several connections at once: every archive still
// arrives whole, in each framing.
TEST(DemoPanelTest, APacedArchiveStillArrivesWhole) {
  for (const char* framing : {"--content-length", "--chunked", "--no-length"}) {
    SCOPED_TRACE(framing);
    std::vector<std::string> args = {"--any-login", "--archive-size",     "300K", "--rate",
                                     "2M",          "--first-byte-delay", "0.05"};
    // "--content-length" is only this test's label for the default framing and is not passed on.
    if (std::string(framing) != "--content-length") args.push_back(framing);
    DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, args);
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
    std::vector<std::thread> clients;
    // Sized before any thread starts, because each thread holds a reference to its own element and
    // growing the vector would invalidate it. As no two threads share an element, no lock is
    // needed.
    std::vector<std::string> bodies(3);
    for (std::string& body : bodies) {
      clients.emplace_back([&panel, &body] {
        Client client(panel.Port());
        const std::string cookie = SessionCookie(client.Get("/login/?user=a&pass=b"));
        body = client.Get("/getbackup/backup.tar.gz", cookie).body();
      });
    }
    // All threads must finish before the bodies are read, and before the panel they use goes out
    // of scope.
    for (std::thread& client : clients) client.join();
    for (const std::string& body : bodies) {
      EXPECT_EQ(body.size(), 300u << 10);
      const auto tar = Gunzip(body);
      ASSERT_TRUE(tar.has_value());
      int files = 0;
      EXPECT_TRUE(IsCompleteTar(*tar, files));
    }
  }
}

// The session sends the list's Windows-1251 login and password as UTF-8, which the panel
// reads as its pages' own encoding; any other bytes would fail the login, and the backup would
// be sent to the login page instead.
TEST(DemoPanelTest, ACyrillicLoginAndPasswordSignIn) {
  // The password mixes a space and "&", which have to be escaped in a query, with "№" and "ё",
  // which lie outside the continuous А to я range of Windows-1251.
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--user", "Вася", "--pass", "пароль №1 & ещё", "--archive-size", "64K"});
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  ControlPanelSession session(
      SessionSettings{static_cast<std::uint16_t>(panel.Port()), std::chrono::seconds(20)});
  StringSink archive;
  const std::string site = "http://127.0.0.1:" + std::to_string(panel.Port());
  SignIn(session, site, Win1251FromUtf8("Вася").Bytes(),
         Win1251FromUtf8("пароль №1 & ещё").Bytes());
  FetchBackup(session, site, archive);
  EXPECT_EQ(archive.bytes.size(), 64u << 10);
  EXPECT_TRUE(Gunzip(archive.bytes).has_value());

  // The panel compares UTF-8 text, so it takes its accounts in UTF-8 only.
  for (const char* option : {"--user", "--pass"}) {
    // In Windows-1251 this word begins with the bytes EF E0. In UTF-8, EF opens a three-byte
    // sequence and E0 cannot continue it, so the text is invalid from its first letter.
    DemoPanelProcess refusing(KEEPSTOW_DEMO_PANEL_PATH,
                              {option, Win1251FromUtf8("пароль").Bytes()});
    EXPECT_EQ(refusing.Port(), 0);
    const int status = refusing.Stop();
    // The exit code has a meaning only if the process ended by itself, hence this check before it
    // is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << refusing.Log();
    EXPECT_NE(refusing.Log().find(std::string(option) + ": not UTF-8 text"), std::string::npos)
        << refusing.Log();
  }
}

// A server in front of the panel sends the TLS login back to plain HTTP, its password in the
// Location: the session goes no further, and its message shows the address without the query.
TEST(DemoPanelTest, ALoginSentBackToPlainHttpIsRefusedWithoutShowingItsQuery) {
  const testing::TempFolder folder;
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--any-login", "--tls-dir", folder.File("tls"), "--tls-port", "0",
                          "--redirect-to-plain", "--port-file", folder.File("ports"), "--verbose"});
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  std::istringstream ports(folder.Read("ports"));
  int plainPort = 0, tlsPort = 0;
  ports >> plainPort >> tlsPort;
  const testing::TrustedAuthority trusted(std::filesystem::path(folder.File("tls/ca.pem")));
  // Holds "&", "=" and Windows-1251 letters, so the login query has to encode it; the encoded form
  // begins with "p%26ss", which is searched for below.
  const std::string password = "p&ss=" + Win1251FromUtf8("секрет").Bytes();
  const std::string plainLogin = "http://127.0.0.1:" + std::to_string(plainPort) + "/login/?";

  // One site gives neither scheme nor port, the other gives both. The message must repeat the site
  // just as it was passed in.
  for (const std::string& site :
       {std::string("127.0.0.1"), "https://127.0.0.1:" + std::to_string(tlsPort)}) {
    SCOPED_TRACE(site);
    ControlPanelSession session(SessionSettings{static_cast<std::uint16_t>(plainPort),
                                                std::chrono::seconds(20),
                                                static_cast<std::uint16_t>(tlsPort)});
    const std::string failure = FailureOf([&] { SignIn(session, site, "u", password); });
    // The expected text is put together in Windows-1251, the encoding of the session's messages.
    // The address stops at the "?" and an ellipsis takes the place of the query.
    EXPECT_EQ(failure,
              Win1251FromUtf8("Сайт ").Bytes() + site +
                  Win1251FromUtf8(" отправлен с защищённого соединения на адрес ").Bytes() +
                  plainLogin + Win1251FromUtf8("… без шифрования; переход отклонён").Bytes());
    EXPECT_EQ(failure.find("user="), std::string::npos);
    EXPECT_EQ(failure.find("p%26ss"), std::string::npos);
  }
  EXPECT_EQ(panel.Stop(), 0);
  const std::string log = panel.Log();
  // Shows that the login did reach the TLS port and was answered with the redirect, so the refusal
  // came from following it and not from an earlier failure.
  EXPECT_NE(log.find("-> 127.0.0.1:" + std::to_string(tlsPort) +
                     " GET /login/?user=u&pass=(hidden) -> 301"),
            std::string::npos)
      << log;
  // The space after the port closes the number; without it, port 2082 would also match a line for
  // port 20825.
  EXPECT_EQ(log.find("-> 127.0.0.1:" + std::to_string(plainPort) + " "), std::string::npos)
      << "nothing went to the plain port: " << log;
}

TEST(DemoPanelTest, RefusesAPaceItCannotKeep) {
  // Covers a rate that would never send anything, text that is no number, a negative delay, a
  // number with trailing text, and "nan", which a plain "less than zero" test would let through.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--rate", "0"},
                                             {"--rate", "fast"},
                                             {"--first-byte-delay", "-1"},
                                             {"--first-byte-delay", "0.5s"},
                                             {"--first-byte-delay", "nan"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, args);
    // A port of 0 means that the panel never reported an address; it must refuse the option before
    // it starts to serve.
    EXPECT_EQ(panel.Port(), 0);
    const int status = panel.Stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << panel.Log();
  }
}

TEST(DemoPanelTest, RefusesAddressesOutsideLoopback) {
  // Apart from an outside address, this covers the wildcard, which would listen on every
  // interface, the IPv6 loopback, which is refused although it is local, and a host name, which is
  // not an address at all.
  for (const char* address : {"10.0.0.1:2082", "0.0.0.0", "::1", "example.com"}) {
    SCOPED_TRACE(address);
    DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--listen", address});
    EXPECT_EQ(panel.Port(), 0);
    const int status = panel.Stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(panel.Log().find("only IPv4 loopback addresses"), std::string::npos) << panel.Log();
  }
}

}  // namespace
}  // namespace keepstow
