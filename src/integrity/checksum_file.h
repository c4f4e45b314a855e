#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keepstow {

// Beside each archive, "<archive>.sha256": its SHA-256 in the form sha256sum writes, so that
// `sha256sum -c` checks it as well as this program does.
inline constexpr std::string_view kChecksumSuffix = ".sha256";

// "HEX  NAME" and a line feed. NAME must hold no line feed nor backslash (sha256sum would
// escape them); archive names never do.
std::string ChecksumLine(std::string_view hex, std::string_view fileName);

struct ChecksumEntry {
  std::string hex;  // 64 lower-case hex digits
  std::string fileName;
};

// The entry of a companion file: one line as sha256sum writes it (text or binary mode, a
// line feed at its end or not), else nothing.
std::optional<ChecksumEntry> ParseChecksumFile(std::string_view text);

}  // namespace keepstow
