#include "support/panel_replies.h"

namespace keepstow::testing {

namespace {

std::string Head(std::size_t length, const std::string& headers) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n" + headers + "\r\n";
}

}  // namespace

std::string OkReply(const std::string& body, const std::string& headers) {
  return Head(body.size(), headers) + body;
}

std::string SignedInReply() {
  return OkReply("<html>welcome</html>", "Set-Cookie: sid=42; path=/\r\n");
}

std::string ReplyHead(std::size_t length) {
  return Head(length, "");
}

std::string NoiseBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace keepstow::testing
