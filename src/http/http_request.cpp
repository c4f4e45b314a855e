/*
 * Puts together the full text of GET and POST requests as one string, ready to be written to a
 * connection. Header values and further lines go in exactly as given, so callers must pass them
 * without stray line ends.
 */
#include "http/http_request.h"

namespace keepstow {

std::string BuildGetRequest(const HttpUrl& url, const std::string& cookieHeader,
                            const std::string& furtherLines) {
  std::string request = "GET " + url.target + " HTTP/1.1\r\n";
  request += "Content-Type: text/html\r\n";
  request += "Host: " + url.HostHeader() + "\r\n";
  request += "Accept: text/html, */*\r\n";
  request += "User-Agent: Mozilla/3.0 (compatible; Harlowen Software)\r\n";
  if (!cookieHeader.empty()) request += "Cookie: " + cookieHeader + "\r\n";
  request += furtherLines;
  // The empty line ends the head; without it the server would go on waiting for headers.
  request += "\r\n";
  return request;
}

std::string BuildPostRequest(const HttpUrl& url, const std::string& contentType,
                             const std::string& body, const std::string& furtherLines) {
  std::string request = "POST " + url.target + " HTTP/1.1\r\n";
  request += "Host: " + url.HostHeader() + "\r\n";
  request += "User-Agent: keepstow-run\r\n";
  request += "Content-Type: " + contentType + "\r\n";
  // Counts bytes, not characters, and must match the body appended after the blank line.
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "Connection: close\r\n";
  request += furtherLines;
  request += "\r\n";
  return request + body;
}

}  // namespace keepstow
