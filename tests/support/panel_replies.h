#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keepstow::testing {

// A complete "200 OK" answer with a Content-Length; headers are extra lines, each ending in CR LF.
std::string OkReply(const std::string& body, const std::string& headers = "");

// A panel's answer to a login it accepts: a welcome page that sets the session cookie sid=42.
std::string SignedInReply();

// The head of a "200 OK" answer that announces length bytes; the body is sent on its own.
std::string ReplyHead(std::size_t length);

// Bytes that do not compress, the same for the same seed: an archive of them is as large as
// they are.
std::string NoiseBytes(std::size_t size, std::uint32_t seed = 1);

}  // namespace keepstow::testing
