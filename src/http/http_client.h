#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "http/body_sink.h"
#include "http/channel.h"
#include "http/cookie_store.h"
#include "http/download_rate_limit.h"
#include "http/http_response_reader.h"
#include "http/http_url.h"
#include "http/session_connection.h"

namespace keepstow {

// An HTTP/1.1 client for GET requests, synchronous on the caller's thread: it follows
// redirections, keeps the connection for the next request while the server allows it (and
// sends a request once more when a kept connection turned out closed before any answer),
// stores the cookies it is sent and sends them back, skips interim answers and undoes a gzip
// content coding on the way to the body's sink. Failures raise KeepstowError with the
// user-visible message; a stop requested on the token, from any thread, ends any wait at once
// with RunStopped.
class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds timeLimit, std::stop_token stop = {},
                      NameLookup lookup = {});

  // Called before each request goes out (before its connection is opened), with its address
  // parsed and as written (the first one's, or a Location's made absolute): it may refuse the
  // request by throwing.
  using RequestCheck = std::function<void(const HttpUrl& target, const std::string& url)>;

  // Requests the address and the redirections it leads to. The final success's body goes to
  // the sink; without one (and for every other answer) the body is read and dropped. The
  // further header lines (each with its line end) go with every request of the chain.
  void Get(const HttpUrl& url, BodySink* sink, const RequestCheck& check = {},
           const std::string& furtherLines = {});

  // Sends the body to the address and reads the answer, dropping its body. A redirection is
  // not followed (a client would have to turn the POST into a GET): any answer but a 2xx
  // fails with its status line.
  void Post(const HttpUrl& url, const std::string& contentType, const std::string& body);

  // Sends the body, with the further header lines, and reads the answer whatever its status,
  // its body to the sink: for a service that tells its failures in the body. Returns the
  // status.
  int PostForAnswer(const HttpUrl& url, const std::string& contentType, const std::string& body,
                    const std::string& furtherLines, BodySink& answer);

  // Opens the connection the next request to that host and port over that channel will use;
  // a time limit of its own bounds this opening alone.
  void Connect(Channel channel, const std::string& host, std::uint16_t port,
               std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
  void Disconnect() noexcept;

  // Raised on the open connection right before a request's bytes are written (once more for a
  // request sent again); throwing keeps them from going out.
  std::function<void(const HttpUrl& target)> OnSending;
  // Raised after each piece of the kept body, with that piece's size.
  std::function<void(std::size_t bytes)> OnWork;
  // Raised with the head of the answer whose body is kept, before any of the body is read or
  // a content coding looked at; throwing refuses the answer.
  std::function<void(const ResponseHead& head)> OnBodyHead;
  // Raised when the kept body begins, with the length the server announced (none when it
  // comes in chunks or until the connection closes).
  std::function<void(std::optional<std::uint64_t> length)> OnBodyStart;

  // A point past which every request fails as timed out; none by default.
  void SetDeadline(std::optional<SessionConnection::Clock::time_point> deadline) {
    connection_.SetDeadline(deadline);
  }
  const std::optional<SessionConnection::Clock::time_point>& Deadline() const {
    return connection_.Deadline();
  }

  CookieStore& Cookies() { return cookies_; }

  // Every body read from here on counts against the limit, which other clients may share.
  void LimitRate(std::shared_ptr<DownloadRateLimit> limit) { rateLimit_ = std::move(limit); }

 private:
  struct PostBody {
    const std::string& contentType;
    const std::string& bytes;
  };
  // What goes out: a GET or a POST with its further header lines; and whether the body of any
  // answer is kept, not only a success's.
  struct Outgoing {
    const std::string* furtherLines = nullptr;
    const PostBody* post = nullptr;
    bool anyAnswer = false;
  };
  ResponseHead Exchange(const HttpUrl& target, BodySink* sink, Outgoing outgoing);
  ResponseHead ExchangeOnOpenConnection(const HttpUrl& target, BodySink* sink, Outgoing outgoing);
  bool UseConnectionTo(const HttpUrl& target);
  ResponseHead ReadHeadStoringCookies(const HttpUrl& target);

  SessionConnection connection_;
  HttpResponseReader reader_;
  CookieStore cookies_;
  std::stop_token stop_;
  std::shared_ptr<DownloadRateLimit> rateLimit_;
};

}  // namespace keepstow
