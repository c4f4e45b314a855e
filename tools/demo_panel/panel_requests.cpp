/*
 * Reads the parts of an HTTP request that matter to the panel and builds its HTML pages, keeping
 * no state between calls. Splitting a target yields the query without its question mark, which is
 * the form the login parser takes; that parser decodes the values and insists on UTF-8. Split
 * targets and cookie values are views into the caller's text, so that text must outlive them,
 * while logins, redacted targets and pages own their strings.
 */
#include "panel_requests.h"

namespace keepstow::demo_panel {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of nothing but blanks has no first character to keep; without this return, substr would
  // get npos as its start and throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Makes text fit for element content and double-quoted attributes. Single quotes pass through
// unchanged, so the result does not fit a single-quoted attribute.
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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      bytes.push_back(' ');
    } else if (text[i] != '%') {
      bytes.push_back(text[i]);
    } else {
      // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 rejects it, while
      // "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
  }
  return bytes;
}

// Inserts title and body as they are; a caller that puts client text into them has to escape it
// first, as SignedInPage does.
std::string Page(std::string_view title, std::string_view body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title></head>\n<body>\n" + std::string(body) + "\n</body></html>\n";
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07, smallest = 0x10000;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // is refused instead of read past it.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // The lead byte's pattern alone lets these through. C0 80 decodes to 0, below the 0x80 that
    // two bytes must reach, and F5 80 80 80 decodes to 0x140000, past the last code point. E2 82
    // AC gives 0x20AC and passes.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

RequestTarget SplitTarget(std::string_view target) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return {target, std::nullopt};
  // A target ending in "?" gets an empty query, which differs from having none.
  return {target.substr(0, mark), target.substr(mark + 1)};
}

std::optional<LoginQuery> ParseLoginQuery(std::string_view query) {
  std::optional<std::string> user;
  std::optional<std::string> pass;
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view field = query.substr(0, end);
    // The rest is cut off before the field is examined, so the continue below still moves on and
    // the loop ends.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const auto equals = field.find('=');
    if (equals == std::string_view::npos) continue;
    std::optional<std::string> value = PercentDecoded(field.substr(equals + 1));
    // A bad value in any field that has an equals sign, even one the login does not use, fails the
    // whole query.
    if (!value || !IsUtf8(*value)) return std::nullopt;
    const std::string_view name = field.substr(0, equals);
    // Names are compared undecoded, and a repeated field overwrites the earlier one. An empty
    // value, as in "user=", still counts as present.
    if (name == "user") user = std::move(value);
    if (name == "pass") pass = std::move(value);
  }
  if (!user || !pass) return std::nullopt;
  return LoginQuery{std::move(*user), std::move(*pass)};
}

std::string RedactedTarget(std::string_view target) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return std::string(target);
  std::string redacted(target.substr(0, mark + 1));
  std::string_view query = target.substr(mark + 1);
  for (;;) {
    const auto end = query.find('&');
    const std::string_view field = query.substr(0, end);
    // The name is matched undecoded, as ParseLoginQuery matches it. "/login/?user=a&pass=b"
    // becomes "/login/?user=a&pass=(hidden)"; other fields, empty ones included, are copied
    // unchanged.
    redacted += field.starts_with("pass=") ? std::string("pass=(hidden)") : std::string(field);
    if (end == std::string_view::npos) break;
    redacted += '&';
    query.remove_prefix(end + 1);
  }
  return redacted;
}

std::optional<std::string_view> FindCookie(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    const auto end = cookie_header.find(';');
    // Trimming drops the blank that follows the semicolon in "a=1; session=x", which would
    // otherwise become part of the name and spoil the match.
    const std::string_view pair = Trim(cookie_header.substr(0, end));
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      // The first match wins, and only the first equals sign splits the pair, so a value may
      // contain more of them.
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

std::string BusyPage() {
  return Page("Busy", "<h1>Busy</h1>\n<p>The panel is busy, come back later.</p>\n");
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
