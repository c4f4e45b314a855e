#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive_stream.h"
#include "archive_template.h"
#include "panel_options.h"
#include "session_tokens.h"

namespace keepstow::demo_panel {

// What every connection of one panel shares.
struct PanelContext {
  const PanelOptions& options;
  const ArchiveTemplate& archive;
  SessionTokens& tokens;
  // The archive of each --account, in order.
  std::vector<const ArchiveTemplate*> account_archives = {};
  // Where a redirection to TLS points: the TLS port as bound.
  std::uint16_t tls_port = 0;
  // Where a redirection to plain HTTP points: the first plain port as bound.
  std::uint16_t plain_port = 0;
  // With --wrap-archive: the archive gzipped once more, as the body to send instead.
  const std::string* wrapped_archive = nullptr;
  // Archive requests answered as busy so far (--busy-first); the panel runs on one thread.
  int busy_answered = 0;
  // Archive answers begun so far: which of them fail (--fail-first), and their ETag
  // (--etag-changes).
  int archive_answers = 0;
};

// One client connection: reads requests one after another and answers each. With TLS
// settings it speaks TLS; it closes without close_notify either way, as many servers do.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, PanelContext& context,
             boost::asio::ssl::context* tls = nullptr);
  void Start();

 private:
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;

  void ReadRequest();
  // Runs the operation on the connection's stream: the socket, or TLS over it.
  template <class Operation>
  void OnStream(Operation operation) {
    if (tls_) return operation(*tls_);
    operation(socket_);
  }
  void Answer(const Request& request);
  void RedirectTo(const Request& request, std::string_view scheme, std::uint16_t port);
  void AnswerLogin(const Request& request, std::optional<std::string_view> query);
  void AnswerBackup(const Request& request);
  // The account of the request's session (-1: the --user account), none without one.
  std::optional<int> SessionAccount(const Request& request) const;
  void SendPage(const Request& request, boost::beast::http::status status, std::string body,
                const std::string& set_cookie = {}, const std::string& location = {},
                const std::string& retry_after = {});
  // Where the archive's body starts for this request: 0 for the whole, N for a range "bytes=N-"
  // the panel takes (the head then made a 206), none for a range past the end.
  std::optional<std::uint64_t> BodyStart(const Request& request, std::uint64_t size);
  void SendArchiveHead();
  void WriteBody();
  void PaceNextWrite();
  void EndBody();
  void EndResponse();
  void Stall();
  void ResetWhenSent(int waited_ms);
  int UnsentBytes();
  void CloseGracefully();
  void Log(const std::string& outcome) const;

  boost::asio::ip::tcp::socket socket_;
  std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
  PanelContext& context_;
  boost::asio::steady_timer timer_;
  std::string peer_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
  std::string request_line_;  // for the log, without the password
  bool keep_alive_ = false;
  int answered_ = 0;  // requests answered on this connection

  boost::beast::http::response<boost::beast::http::string_body> page_;
  boost::beast::http::response<boost::beast::http::empty_body> archive_head_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::empty_body>>
      head_writer_;
  std::optional<ArchiveStream> body_;
  std::vector<boost::asio::const_buffer> batch_;
  std::uint64_t body_sent_ = 0;
  bool body_fails_ = false;  // this answer's body ends as the --*-after option says
  std::chrono::steady_clock::time_point body_started_;
  std::array<char, 4096> drain_{};
};

}  // namespace keepstow::demo_panel
