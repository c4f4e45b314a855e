#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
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
};

// One client connection: reads requests one after another and answers each.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, PanelContext& context);
  void Start() { ReadRequest(); }

 private:
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;

  void ReadRequest();
  void Answer(const Request& request);
  void AnswerLogin(const Request& request, std::optional<std::string_view> query);
  void AnswerBackup(const Request& request);
  bool HasSession(const Request& request) const;
  void SendPage(const Request& request, boost::beast::http::status status, std::string body,
                const std::string& set_cookie = {});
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
  PanelContext& context_;
  boost::asio::steady_timer timer_;
  std::string peer_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
  std::string request_line_;  // for the log, without the password
  bool keep_alive_ = false;

  boost::beast::http::response<boost::beast::http::string_body> page_;
  boost::beast::http::response<boost::beast::http::empty_body> archive_head_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::empty_body>>
      head_writer_;
  std::optional<ArchiveStream> body_;
  std::vector<boost::asio::const_buffer> batch_;
  std::uint64_t body_sent_ = 0;
  std::chrono::steady_clock::time_point body_started_;
  std::array<char, 4096> drain_{};
};

}  // namespace keepstow::demo_panel
