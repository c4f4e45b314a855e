#include "http/http_client.h"

#include <memory>
#include <utility>

#include "base/ascii_text.h"
#include "base/host_name.h"
#include "http/content_decoding.h"
#include "http/http_request.h"
#include "http/http_text.h"
#include "http/session_errors.h"
#include "http/shown_address.h"

namespace keepstow {
namespace {

// The first request and at most 14 redirected ones.
constexpr int kMaxRequests = 15;
// "100 Continue" answers ahead of the real one; a server that sends them without end would
// otherwise hold the request for ever.
constexpr int kMaxInterimResponses = 10;

// Only a 3xx status moves the request on; a Location on any other answer (a 200 that carries
// one) is noise, and following it would throw away a good body.
bool IsRedirection(const ResponseHead& head) {
  return head.code >= 300 && head.code <= 399 && head.code != 304;
}

// The server closed or reset the connection, or it was gone when the request was written.
bool PeerLeftUnanswered(const KeepstowError& failure) {
  if (dynamic_cast<const ConnectionClosedGracefully*>(&failure)) return true;
  const auto* socket = dynamic_cast<const SocketError*>(&failure);
  return socket && (socket->Number() == socket_errors::kConnectionReset ||
                    socket->Number() == socket_errors::kBrokenPipe);
}

[[noreturn]] void RefuseRedirection(std::string_view location) {
  throw KeepstowError("Invalid redirection address: " + ShownAddress(location));
}

// A redirection goes only to a host with one meaning: the resolver never gets to read a name
// as an address of its own making.
HttpUrl CheckedUrl(const std::string& url) {
  HttpUrl parsed = ParseHttpUrl(url);
  if (parsed.scheme != "http" && parsed.scheme != "https")
    throw KeepstowError("Unknown protocol: " + VisibleText(parsed.scheme));
  if (parsed.host.empty()) throw KeepstowError("Host is empty");
  if (!IsReachableHost(parsed.host)) RefuseRedirection(url);
  return parsed;
}

// The status line as the server sent it, but a copy of the request's query in it (a server
// may quote the request it refuses) is not shown.
HttpStatusError StatusFailure(const HttpUrl& target, const ResponseHead& head) {
  const auto retryAfter = head.Header("Retry-After");
  return HttpStatusError(WithoutQueryOf(target, head.statusLine), head.code,
                         retryAfter ? RetryAfterSeconds(*retryAfter) : std::nullopt);
}

Channel ChannelOf(const HttpUrl& target) {
  return target.scheme == "https" ? Channel::Tls : Channel::Plain;
}

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds timeLimit, std::stop_token stop, NameLookup lookup)
    : connection_(timeLimit, stop, std::move(lookup)),
      reader_(connection_),
      stop_(std::move(stop)) {}

void HttpClient::Get(const HttpUrl& url, BodySink* sink, const RequestCheck& check,
                     const std::string& furtherLines) {
  HttpUrl target = url;
  std::string written = url.Text();
  for (int request = 1;; ++request) {
    if (check) check(target, written);
    const ResponseHead head = Exchange(target, sink, Outgoing{.furtherLines = &furtherLines});
    if (IsRedirection(head)) {
      const auto location = head.Header("Location");
      if (!location || location->empty()) throw StatusFailure(target, head);
      if (request == kMaxRequests) throw KeepstowError("Maximum redirection reached");
      // A control byte would go into the next request line as it stands: a CR there splits
      // the request and lets the server write headers of its own into it.
      if (HoldsControlByte(*location)) RefuseRedirection(*location);
      written = ResolveLocation(target, *location);
      target = CheckedUrl(written);
      continue;
    }
    if (head.code >= 200 && head.code <= 299) return;
    throw StatusFailure(target, head);
  }
}

void HttpClient::Post(const HttpUrl& url, const std::string& contentType, const std::string& body) {
  const PostBody post{contentType, body};
  const ResponseHead head = Exchange(url, nullptr, Outgoing{.post = &post});
  if (head.code < 200 || head.code > 299) throw StatusFailure(url, head);
}

int HttpClient::PostForAnswer(const HttpUrl& url, const std::string& contentType,
                              const std::string& body, const std::string& furtherLines,
                              BodySink& answer) {
  const PostBody post{contentType, body};
  return Exchange(url, &answer,
                  Outgoing{.furtherLines = &furtherLines, .post = &post, .anyAnswer = true})
      .code;
}

void HttpClient::Connect(Channel channel, const std::string& host, std::uint16_t port,
                         std::optional<std::chrono::milliseconds> timeLimit) {
  Disconnect();
  connection_.Open(channel, host, port, timeLimit);
}

void HttpClient::Disconnect() noexcept {
  connection_.Close();
  reader_.Reset();
}

// Sends one request and reads its response. A kept-alive connection that the server closed
// just as we reused it never saw the request: that one request goes once more on a new
// connection, but never once a byte of the answer has come.
ResponseHead HttpClient::Exchange(const HttpUrl& target, BodySink* sink, Outgoing outgoing) {
  // Opening fails with the connection closed and nothing read ahead.
  const bool reused = UseConnectionTo(target);
  const std::uint64_t readBefore = connection_.BytesRead();
  try {
    return ExchangeOnOpenConnection(target, sink, outgoing);
  } catch (const KeepstowError& failure) {
    if (!reused || connection_.BytesRead() != readBefore || !PeerLeftUnanswered(failure)) throw;
  }
  UseConnectionTo(target);
  return ExchangeOnOpenConnection(target, sink, outgoing);
}

// Sends the request and reads its response to the end. The body goes to the sink only when
// it is the final success; any other body is dropped as it arrives.
ResponseHead HttpClient::ExchangeOnOpenConnection(const HttpUrl& target, BodySink* sink,
                                                  Outgoing outgoing) {
  const PostBody* const post = outgoing.post;
  const std::string noLines;
  const std::string& furtherLines = outgoing.furtherLines ? *outgoing.furtherLines : noLines;
  try {
    if (OnSending) OnSending(target);
    connection_.WriteAll(
        post ? BuildPostRequest(target, post->contentType, post->bytes, furtherLines)
             : BuildGetRequest(target,
                               cookies_.CookieHeader(target.host, target.path,
                                                     CookieStore::Clock::now(), ChannelOf(target)),
                               furtherLines));
    connection_.WatchProgress();
    ResponseHead head = ReadHeadStoringCookies(target);
    for (int interim = 1; head.code == 100; ++interim) {
      if (interim > kMaxInterimResponses) throw KeepstowError("Too many interim responses");
      head = ReadHeadStoringCookies(target);
    }

    const bool keep =
        sink != nullptr &&
        (outgoing.anyAnswer || (!IsRedirection(head) && head.code >= 200 && head.code <= 299));
    if (keep && OnBodyHead) OnBodyHead(head);
    const std::unique_ptr<GzipContentSink> decoder =
        keep ? ContentDecoder(head.Header("Content-Encoding"), *sink) : nullptr;
    BodySink* const bodyTarget = decoder ? decoder.get() : sink;
    if (keep && OnBodyStart) OnBodyStart(CountedBodyLength(head));
    const bool inStep = reader_.ReadBody(head, [&](const char* data, std::size_t size) {
      if (keep) bodyTarget->Write(data, size);
      if (OnWork) OnWork(size);
      if (rateLimit_) rateLimit_->Take(size, stop_);
    });
    if (decoder) decoder->Finish();
    connection_.StopWatchingProgress();
    // An interim answer other than 100 may be followed by more; the stream is out of step.
    const bool interim = head.code >= 101 && head.code <= 199;
    if (!inStep || interim || !head.AllowsReuse()) Disconnect();
    return head;
  } catch (...) {
    // Whatever failed mid-exchange left the stream in an unknown state.
    Disconnect();
    throw;
  }
}

// True when the connection of an earlier request goes on being used.
bool HttpClient::UseConnectionTo(const HttpUrl& target) {
  if (connection_.IsOpen() &&
      (connection_.Kind() != ChannelOf(target) || connection_.Host() != target.host ||
       connection_.Port() != target.port || reader_.HasBufferedBytes() ||
       connection_.PeerHasLeft())) {
    Disconnect();
  }
  if (connection_.IsOpen()) return true;
  reader_.Reset();
  connection_.Open(ChannelOf(target), target.host, target.port);
  return false;
}

ResponseHead HttpClient::ReadHeadStoringCookies(const HttpUrl& target) {
  ResponseHead head = reader_.ReadHead();
  for (const auto& [name, value] : head.headers) {
    if (SameText(name, "Set-Cookie") || SameText(name, "Set-Cookie2")) {
      cookies_.Store(value, target.host, target.path);
    }
  }
  return head;
}

}  // namespace keepstow
