#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keepstow::demo_panel {

// A command line the panel cannot run with; what() says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class BodyFraming { kContentLength, kChunked, kCloseDelimited };

// What the archive body does once failure_after bytes of it have been sent.
enum class BodyFailure { kNone, kCut, kStall, kReset };

// A further account of the panel, with a site of its own: its archive has its own size, so
// that a client that mixes up accounts is caught.
struct PanelAccount {
  std::string user;
  std::string pass;
  std::uint64_t archive_size = 0;  // 0: the --archive-size
};

struct PanelOptions {
  std::vector<boost::asio::ip::tcp::endpoint> listen;
  std::vector<PanelAccount> accounts;
  std::string user = "demo";
  std::string pass = "demo";
  bool any_login = false;
  std::string cookie_name = "session";
  std::uint64_t archive_size = 10 << 20;
  BodyFraming framing = BodyFraming::kContentLength;
  bool close = false;
  BodyFailure failure = BodyFailure::kNone;
  std::uint64_t failure_after = 0;
  // The failure comes in this many archive answers, the first ones; none: in every one.
  std::optional<int> fail_first;
  // An archive sent with a length and no content coding takes byte ranges ("Range: bytes=N-",
  // with If-Range), under an ETag and a Last-Modified that stand for the archive; with
  // etag_changes both change at every archive answer, as for an archive packed anew each time.
  bool etag_changes = false;
  // Still says it takes ranges, but answers each with the whole archive.
  bool ignore_range = false;
  // Answers a range with a Content-Range one byte off what was asked for.
  bool bad_content_range = false;
  // A real panel packs the site before the first byte, then sends at its disk's and network's
  // pace: the delay before the archive's head, and its body's bytes per second on each
  // connection (0: as fast as the connection takes them).
  std::chrono::milliseconds first_byte_delay{0};
  std::uint64_t rate = 0;
  std::optional<std::string> port_file;
  std::optional<std::string> tls_dir;
  std::uint16_t tls_port = 2083;
  bool redirect_to_tls = false;
  // The other way round, as a web server in front of a panel that sends every request to plain
  // HTTP: the TLS port answers with the request's target, query and all, on the plain port.
  bool redirect_to_plain = false;
  // A Content-Encoding header on the archive, as web servers in front of a panel add one:
  // with wrap_archive the archive is gzipped once more (on-the-fly compression), without it
  // the header only labels the archive's own compression.
  std::optional<std::string> content_encoding;
  bool wrap_archive = false;
  // The first busy_first archive requests (with a session) get 503 with "Retry-After:
  // retry_after", as a panel that is busy packing other sites.
  int busy_first = 0;
  int retry_after = 1;
  // Closes a kept-alive connection, unanswered, when a second request comes on it.
  bool drop_reused = false;
  bool verbose = false;
  bool help = false;
};

inline constexpr std::uint16_t kDefaultPort = 2082;

// Reads the arguments after the program name. Throws UsageError.
PanelOptions ParsePanelOptions(const std::vector<std::string>& args);

const char* PanelHelpText();

}  // namespace keepstow::demo_panel
