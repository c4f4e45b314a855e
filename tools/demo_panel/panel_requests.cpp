#include "panel_requests.h"

namespace keepstow::demo_panel {
namespace {

constexpr std::string_view kUserKey = "user=";
constexpr std::string_view kPassKey = "&pass=";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string Page(std::string_view title, std::string_view body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title></head>\n<body>\n" + std::string(body) + "\n</body></html>\n";
}

}  // namespace

RequestTarget SplitTarget(std::string_view target) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return {target, std::nullopt};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

std::optional<LoginQuery> ParseLoginQuery(std::string_view query) {
  if (!query.starts_with(kUserKey)) return std::nullopt;
  const auto pass = query.find(kPassKey, kUserKey.size());
  if (pass == std::string_view::npos) return std::nullopt;
  return LoginQuery{query.substr(kUserKey.size(), pass - kUserKey.size()),
                    query.substr(pass + kPassKey.size())};
}

std::string RedactedTarget(std::string_view target) {
  const auto pass = target.find(kPassKey);
  if (pass == std::string_view::npos) return std::string(target);
  return std::string(target.substr(0, pass + kPassKey.size())) + "(hidden)";
}

std::optional<std::string_view> FindCookie(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    const auto end = cookie_header.find(';');
    const std::string_view pair = Trim(cookie_header.substr(0, end));
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return pair.substr(equals + 1);
    }
    if (end == std::string_view::npos) break;
    cookie_header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string LoginFormPage() {
  return Page("Control panel login",
              "<h1>Control panel</h1>\n<form action=\"/login/\" method=\"get\">\n"
              "<input name=\"user\"> <input name=\"pass\" type=\"password\">\n"
              "<button type=\"submit\">Log in</button>\n</form>");
}

std::string LoginFailedPage() {
  return Page("Login failed",
              "<h1>Login failed</h1>\n<p>Wrong login or password.</p>\n"
              "<p><a href=\"/login/\">Try again</a></p>");
}

std::string SignedInPage(std::string_view user) {
  return Page("Control panel", "<h1>Welcome, " + EscapeHtml(user) +
                                   "</h1>\n<p><a href=\"/getbackup/backup.tar.gz\">"
                                   "Download a full backup</a></p>");
}

std::string MovedPage() {
  return Page("Found", "<p>The document has moved <a href=\"/login/\">here</a>.</p>");
}

std::string NotFoundPage() {
  return Page("Not Found", "<h1>Not Found</h1>");
}

}  // namespace keepstow::demo_panel
