/*
 * Serves one client as a chain of asynchronous steps: read a request, answer it, then read the
 * next or close. Each handler holds a shared_ptr to the connection, which keeps the members in use
 * by the pending operation alive; a handler that starts nothing more lets its reference go. A page
 * goes out in one write, an archive as a head and then batch by batch, the next batch taken only
 * after the last was written. Options in the PanelContext choose framing, pace and deliberate
 * failures, and its counters outlast a single connection.
 */
#include "connection.h"

#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <charconv>
#include <chrono>
#include <ctime>
#include <iostream>

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

#include "panel_requests.h"

namespace keepstow::demo_panel {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

// Big writes keep the system calls few: the panel must never be what limits a benchmark.
constexpr std::size_t kWriteSize = 256 * 1024;
constexpr std::string_view kServerName = "keepstow-demo-panel";

std::string EndpointText(const asio::ip::tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// The archive's Last-Modified: a fixed night, a second later for each new packing.
std::string HttpDate(int packing) {
  const std::time_t when = 1797382800 + packing;  // 2026-12-16 01:00:00 UTC
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// N of "bytes=N-"; none for any other range.
std::optional<std::uint64_t> RangeStart(std::string_view range) {
  constexpr std::string_view kPrefix = "bytes=";
  // "bytes=500-" leaves "500", while "bytes=0-99" and "bytes=-500" do not end in a dash and count
  // as no range.
  if (!range.starts_with(kPrefix) || !range.ends_with('-')) return std::nullopt;
  range = range.substr(kPrefix.size(), range.size() - kPrefix.size() - 1);
  std::uint64_t start = 0;
  const auto [end, error] = std::from_chars(range.data(), range.data() + range.size(), start);
  // from_chars stops quietly at the first character that is not a digit, so the end is compared
  // too: "5x" must not pass as 5.
  if (range.empty() || error != std::errc() || end != range.data() + range.size()) {
    return std::nullopt;
  }
  return start;
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, PanelContext& context, asio::ssl::context* tls)
    : socket_(std::move(socket)), context_(context), timer_(socket_.get_executor()) {
  if (tls) tls_.emplace(socket_, *tls);
  // Errors are ignored here because the client may have left already; the first read or handshake
  // will report that.
  error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  const auto peer = socket_.remote_endpoint(ignored);
  const auto local = socket_.local_endpoint(ignored);
  peer_ = EndpointText(peer) + " -> " + EndpointText(local);
}

// Must be called on an object that a shared_ptr already owns, since shared_from_this needs one;
// that is why the constructor starts nothing itself.
void Connection::Start() {
  if (!tls_) return ReadRequest();
  tls_->async_handshake(asio::ssl::stream_base::server,
                        [self = shared_from_this()](error_code error) {
                          if (error) {
                            self->request_line_ = "(TLS handshake)";
                            return self->Log("failed: " + error.message());
                          }
                          self->ReadRequest();
                        });
}

void Connection::ReadRequest() {
  // A parser serves a single message, so each request gets a new one, and the previous request
  // ends here. buffer_ is kept, because it may already hold the first bytes of the next request.
  parser_.emplace();
  OnStream([&](auto& stream) {
    http::async_read(stream, buffer_, *parser_,
                     [self = shared_from_this()](error_code error, std::size_t) {
                       // The client closed between two requests, which is the normal end of a
                       // kept-alive connection and not an unreadable request.
                       if (error == http::error::end_of_stream) return self->CloseGracefully();
                       if (error) {
                         // A request the panel cannot read: answer 400 unless the peer is gone.
                         // A TLS client that leaves without close_notify is gone too.
                         if (error == asio::error::eof || error == asio::error::connection_reset ||
                             error == asio::error::operation_aborted ||
                             error == asio::ssl::error::stream_truncated) {
                           return;
                         }
                         self->keep_alive_ = false;
                         self->request_line_ = "(unreadable request: " + error.message() + ")";
                         Request bad;
                         bad.keep_alive(false);
                         // bad exists only during this call, which is enough: SendPage takes the
                         // version from the request before it returns, and the write itself uses
                         // page_.
                         return self->SendPage(bad, http::status::bad_request, "Bad request\n");
                       }
                       self->Answer(self->parser_->get());
                     });
  });
}

void Connection::Answer(const Request& request) {
  // As a server whose keep-alive time ran out just as the next request came: it is dropped
  // unanswered.
  if (answered_ > 0 && context_.options.drop_reused) {
    request_line_ = std::string(request.method_string()) + " " + RedactedTarget(request.target());
    Log("dropped unanswered on a reused connection");
    return CloseGracefully();
  }
  ++answered_;
  // Both sides must agree to keep the connection. AnswerBackup may still clear this when the
  // body's end has to be marked by closing.
  keep_alive_ = request.keep_alive() && !context_.options.close;
  request_line_ = std::string(request.method_string()) + " " + RedactedTarget(request.target());
  // Redirects come before the checks of method and path, so a POST or an unknown page is sent to
  // the other port as well.
  if (context_.options.redirect_to_tls && !tls_) {
    return RedirectTo(request, "https", context_.tls_port);
  }
  if (context_.options.redirect_to_plain && tls_) {
    return RedirectTo(request, "http", context_.plain_port);
  }
  const RequestTarget target = SplitTarget(request.target());
  if (request.method() != http::verb::get) {
    return SendPage(request, http::status::method_not_allowed, NotFoundPage());
  }
  if (target.path == kLoginPath) return AnswerLogin(request, target.query);
  if (target.path == kBackupPath) return AnswerBackup(request);
  SendPage(request, http::status::not_found, NotFoundPage());
}

// As real panels do on their plain port (and a server in front of one may do on the TLS
// port): the same target, query and all, on the other port of the host the client asked for.
void Connection::RedirectTo(const Request& request, std::string_view scheme, std::uint16_t port) {
  std::string host(request[http::field::host]);
  if (host.empty() || host.front() == '[') {
    error_code ignored;
    host = socket_.local_endpoint(ignored).address().to_string();
  } else {
    // The client's port is cut off, since the new one is added below: "panel.test:8080" gives
    // "panel.test". Without a colon, find returns npos and the whole name stays.
    host = host.substr(0, host.find(':'));
  }
  const std::string location = std::string(scheme) + "://" + host + ":" + std::to_string(port) +
                               std::string(request.target());
  SendPage(request, http::status::moved_permanently, MovedPage(), {}, location);
}

void Connection::AnswerLogin(const Request& request, std::optional<std::string_view> query) {
  if (!query) return SendPage(request, http::status::ok, LoginFormPage());
  const PanelOptions& options = context_.options;
  const std::optional<LoginQuery> login = ParseLoginQuery(*query);
  // -1 stands for the main login, and also for a login accepted under any_login; 0 and up index
  // options.accounts. The token is issued for this number, and AnswerBackup picks the archive by
  // it.
  int account = -1;
  bool accepted =
      login && (options.any_login || (login->user == options.user && login->pass == options.pass));
  // The main login is compared first, so an extra account with the same user and password is not
  // reached. A query that could not be parsed skips the loop and gets the failure page.
  for (std::size_t i = 0; login && !accepted && i < options.accounts.size(); ++i) {
    if (login->user == options.accounts[i].user && login->pass == options.accounts[i].pass) {
      accepted = true;
      account = static_cast<int>(i);
    }
  }
  if (!accepted) {
    request_line_ += " (login failed)";
    // A failed login is still a 200, so a client has to tell it from success by the page or the
    // missing cookie, not by the status.
    return SendPage(request, http::status::ok, LoginFailedPage());
  }
  request_line_ += " (signed in)";
  SendPage(request, http::status::ok, SignedInPage(login->user),
           options.cookie_name + "=" + context_.tokens.Issue(account) + "; path=/");
}

std::optional<int> Connection::SessionAccount(const Request& request) const {
  const auto [first, last] = request.equal_range(http::field::cookie);
  // A request may carry several Cookie fields, and one may hold a token that is not known; the
  // search then goes on to the next field.
  for (auto field = first; field != last; ++field) {
    const auto token = FindCookie(field->value(), context_.options.cookie_name);
    if (!token) continue;
    if (const std::optional<int> account = context_.tokens.AccountOf(*token)) return account;
  }
  return std::nullopt;
}

void Connection::SendPage(const Request& request, http::status status, std::string body,
                          const std::string& set_cookie, const std::string& location,
                          const std::string& retry_after) {
  // The page is a member because the write finishes after this function has returned, and it must
  // stay unchanged until then.
  page_ = {};
  page_.result(status);
  page_.version(request.version());
  page_.set(http::field::server, kServerName);
  page_.set(http::field::content_type, "text/html; charset=utf-8");
  if (status == http::status::found) page_.set(http::field::location, kLoginPath);
  if (!location.empty()) page_.set(http::field::location, location);
  if (!set_cookie.empty()) page_.set(http::field::set_cookie, set_cookie);
  if (!retry_after.empty()) page_.set(http::field::retry_after, retry_after);
  // How keep-alive is spelled depends on the HTTP version, so the version is set before it.
  // Likewise prepare_payload takes the length from the body and must follow it.
  page_.keep_alive(keep_alive_);
  page_.body() = std::move(body);
  page_.prepare_payload();
  OnStream([&](auto& stream) {
    http::async_write(stream, page_, [self = shared_from_this()](error_code error, std::size_t) {
      if (error) return;
      self->Log(std::to_string(self->page_.result_int()));
      self->EndResponse();
    });
  });
}

void Connection::AnswerBackup(const Request& request) {
  const std::optional<int> account = SessionAccount(request);
  // Without a valid session the answer is a 302 to the login page, and none of the counters below
  // move.
  if (!account) return SendPage(request, http::status::found, MovedPage());
  const ArchiveTemplate& archive =
      *account < 0 ? context_.archive
                   : *context_.account_archives.at(static_cast<std::size_t>(*account));
  const PanelOptions& options = context_.options;
  // With busy_first at 2, the first two signed-in requests get a 503 and the third gets the
  // archive. The count is kept in the context, so a client that reconnects does not start it
  // again.
  if (context_.busy_answered < options.busy_first) {
    ++context_.busy_answered;
    request_line_ += " (busy)";
    return SendPage(request, http::status::service_unavailable, BusyPage(), {}, {},
                    std::to_string(options.retry_after));
  }
  // Counted before BodyStart, which uses the number as the packing when etag_changes is set. With
  // fail_first at 1, answer 1 fails and answer 2 is sent whole; without fail_first, every answer
  // fails.
  const int answer = ++context_.archive_answers;
  body_fails_ = options.failure != BodyFailure::kNone &&
                (!options.fail_first || answer <= *options.fail_first);
  archive_head_ = {};
  archive_head_.result(http::status::ok);
  archive_head_.version(request.version());
  archive_head_.set(http::field::server, kServerName);
  archive_head_.set(http::field::content_type, "application/x-gzip");
  if (options.content_encoding) {
    archive_head_.set(http::field::content_encoding, *options.content_encoding);
  }
  const std::uint64_t body_size =
      context_.wrapped_archive ? context_.wrapped_archive->size() : archive.size();
  // BodyStart also writes the range headers, and perhaps the 206 status, into archive_head_, so it
  // has to run after the head was reset and given its 200.
  const std::optional<std::uint64_t> start = BodyStart(request, body_size);
  if (!start) {
    request_line_ += " (range past the end)";
    return SendPage(request, http::status::range_not_satisfiable, NotFoundPage());
  }
  switch (options.framing) {
    // Only the rest is announced: a body of 1000 bytes asked for from 400 has a length of 600.
    case BodyFraming::kContentLength: archive_head_.content_length(body_size - *start); break;
    case BodyFraming::kChunked:
      // Chunked coding needs HTTP/1.1; an HTTP/1.0 client gets a body ended by closing.
      if (request.version() >= 11) {
        archive_head_.chunked(true);
      } else {
        keep_alive_ = false;
      }
      break;
    case BodyFraming::kCloseDelimited: keep_alive_ = false; break;
  }
  // Set after the switch, because two of the framings can turn keep_alive_ off and the head must
  // tell the client so.
  archive_head_.keep_alive(keep_alive_);
  // A wrapped archive is the demo's main one, served to every account alike.
  if (context_.wrapped_archive) {
    body_.emplace(archive, *context_.wrapped_archive);
  } else {
    body_.emplace(archive);
  }
  body_->Skip(*start);
  body_sent_ = 0;
  if (options.first_byte_delay.count() == 0) return SendArchiveHead();
  timer_.expires_after(options.first_byte_delay);
  timer_.async_wait([self = shared_from_this()](error_code error) {
    if (!error) self->SendArchiveHead();
  });
}

std::optional<std::uint64_t> Connection::BodyStart(const Request& request, std::uint64_t size) {
  const PanelOptions& options = context_.options;
  // The other framings, and an archive with a content encoding, are sent from the start and carry
  // no Accept-Ranges, ETag or Last-Modified.
  if (options.framing != BodyFraming::kContentLength || options.content_encoding) return 0;
  // With etag_changes the packing is this answer's number, so the tag a client kept from an
  // earlier answer no longer matches and its If-Range request gets the whole body.
  const int packing = options.etag_changes ? context_.archive_answers : 1;
  const std::string tag = "\"demo-" + std::to_string(size) + "-" + std::to_string(packing) + "\"";
  const std::string modified = HttpDate(packing);
  archive_head_.set(http::field::accept_ranges, "bytes");
  archive_head_.set(http::field::etag, tag);
  archive_head_.set(http::field::last_modified, modified);
  const auto range = request.find(http::field::range);
  if (range == request.end() || options.ignore_range) return 0;
  const std::optional<std::uint64_t> start = RangeStart(range->value());
  if (!start) return 0;
  // A range of another archive than the one asked about would be a patch that does not fit.
  const auto condition = request.find(http::field::if_range);
  if (condition != request.end() && condition->value() != tag && condition->value() != modified) {
    return 0;
  }
  // A start equal to the size is already past the last byte. The empty result makes the caller
  // answer 416, unlike 0, which means the whole body.
  if (*start >= size) return std::nullopt;
  // For start 400 of 1000 the field reads "bytes 400-999/1000"; with bad_content_range it claims
  // 401, while the body still begins at 400.
  const std::uint64_t shown = options.bad_content_range ? *start + 1 : *start;
  archive_head_.result(http::status::partial_content);
  archive_head_.set(http::field::content_range, "bytes " + std::to_string(shown) + "-" +
                                                    std::to_string(size - 1) + "/" +
                                                    std::to_string(size));
  request_line_ += " (range from " + std::to_string(*start) + ")";
  return start;
}

void Connection::SendArchiveHead() {
  // The serializer refers to archive_head_ and is used until the write is done, so both are
  // members, and the head must not change before the handler runs.
  head_writer_.emplace(archive_head_);
  OnStream([&](auto& stream) {
    http::async_write_header(stream, *head_writer_,
                             [self = shared_from_this()](error_code error, std::size_t) {
                               if (error) return;
                               // The clock starts once the head is out, so first_byte_delay does
                               // not count as time in which body bytes were due.
                               self->body_started_ = std::chrono::steady_clock::now();
                               self->WriteBody();
                             });
  });
}

// With a rate, each write waits until the bytes sent so far are due; small writes keep the
// pace even over a short archive.
void Connection::PaceNextWrite() {
  const std::uint64_t rate = context_.options.rate;
  if (rate == 0) return WriteBody();
  // Due times are measured from the start of the body, not from the last write, so one late write
  // does not slow the rest: at 1000000 bytes a second, 500000 sent bytes are due after 0.5 s.
  const auto due =
      body_started_ +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
          static_cast<double>(body_sent_) / static_cast<double>(rate)));
  if (due <= std::chrono::steady_clock::now()) return WriteBody();
  timer_.expires_at(due);
  timer_.async_wait([self = shared_from_this()](error_code error) {
    if (!error) self->WriteBody();
  });
}

void Connection::WriteBody() {
  std::uint64_t budget = kWriteSize;
  if (context_.options.rate != 0) {
    // A twentieth of a second's bytes per write: a rate of 1000000 gives 50000. The minimum of 1
    // matters for rates under 20, where a budget of 0 would end the body below.
    budget =
        std::min<std::uint64_t>(budget, std::max<std::uint64_t>(context_.options.rate / 20, 1));
  }
  if (body_fails_) {
    // Every write is capped here, so body_sent_ cannot pass failure_after and the subtraction
    // cannot wrap. Without a rate, a failure_after of 300000 gives writes of 262144 and 37856
    // bytes, then a budget of 0.
    budget = std::min(budget, context_.options.failure_after - body_sent_);
  }
  if (budget == 0 || body_->done()) return EndBody();
  batch_.clear();
  const std::size_t bytes = body_->Next(batch_, static_cast<std::size_t>(budget));
  // The count from Next is used rather than the handler's own, which for a chunked body would
  // include the chunk framing and upset both the pace and the failure point.
  auto on_written = [self = shared_from_this(), bytes](error_code error, std::size_t) {
    if (error) return;  // the client went away
    self->body_sent_ += bytes;
    self->PaceNextWrite();
  };
  OnStream([&](auto& stream) {
    if (archive_head_.chunked()) {
      asio::async_write(stream, http::make_chunk(batch_), on_written);
    } else {
      asio::async_write(stream, batch_, on_written);
    }
  });
}

void Connection::EndBody() {
  const std::string status = std::to_string(archive_head_.result_int());
  const std::string sent = std::to_string(body_sent_) + " body bytes";
  // Checked before the failure, so an archive that ends at or before failure_after counts as
  // complete and the connection goes on as usual.
  if (body_->done()) {
    Log(status + ", " + sent);
    if (!archive_head_.chunked()) return EndResponse();
    return OnStream([&](auto& stream) {
      // A chunked body is complete only after the closing zero-length chunk, so the next request
      // is not read until that has been written.
      asio::async_write(stream, http::make_chunk_last(),
                        [self = shared_from_this()](error_code error, std::size_t) {
                          if (!error) self->EndResponse();
                        });
    });
  }
  switch (context_.options.failure) {
    case BodyFailure::kCut: Log(status + ", cut after " + sent); return CloseGracefully();
    case BodyFailure::kStall: Log(status + ", stalled after " + sent); return Stall();
    case BodyFailure::kReset: Log(status + ", reset after " + sent); return ResetWhenSent(0);
    case BodyFailure::kNone: return;
  }
}

void Connection::EndResponse() {
  if (keep_alive_) return ReadRequest();
  CloseGracefully();
}

// A reset throws away what still waits in the send queue, so it waits (a while) for the queue to
// drain: the client then gets exactly the bytes announced before the reset.
void Connection::ResetWhenSent(int waited_ms) {
  constexpr int kMaxWaitMs = 5000;
  // The wait is counted in timer steps of 1 ms, not measured by a clock, and after 5000 of them
  // the reset comes even if bytes are still queued.
  if (waited_ms < kMaxWaitMs && UnsentBytes() > 0) {
    timer_.expires_after(std::chrono::milliseconds(1));
    return timer_.async_wait([self = shared_from_this(), waited_ms](error_code error) {
      if (!error) self->ResetWhenSent(waited_ms + 1);
    });
  }
  error_code ignored;
  // Lingering with a timeout of zero makes close send a reset instead of an orderly end.
  socket_.set_option(asio::socket_base::linger(true, 0), ignored);
  socket_.close(ignored);
}

int Connection::UnsentBytes() {
#ifdef __linux__
  int unsent = 0;
  if (ioctl(socket_.native_handle(), SIOCOUTQ, &unsent) == 0) return unsent;
#endif
  // Where the queue cannot be asked, 0 means nothing is waiting, and ResetWhenSent resets at once.
  return 0;
}

// Sends nothing more, and reads (and drops) whatever comes until the client closes.
void Connection::Stall() {
  OnStream([&](auto& stream) {
    // The pending read is what keeps the connection alive and also what notices the client
    // leaving: its error ends the chain without another step.
    stream.async_read_some(asio::buffer(drain_),
                           [self = shared_from_this()](error_code error, std::size_t) {
                             if (!error) self->Stall();
                           });
  });
}

void Connection::CloseGracefully() {
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket_.close(ignored);
}

void Connection::Log(const std::string& outcome) const {
  if (!context_.options.verbose) return;
  // endl flushes, so a line can be seen as soon as its response ends, even while the panel keeps
  // running.
  std::clog << "demo-panel: " << peer_ << " " << request_line_ << " -> " << outcome << std::endl;
}

}  // namespace keepstow::demo_panel
