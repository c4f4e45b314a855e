// "<archive>.sha256" companion files as they are found in the backup folder: written by this
// program, by sha256sum, or edited by hand.
#include <optional>
#include <string>

#include "integrity/checksum_file.h"
#include "fuzz_target.h"

namespace {

using keepstow::ChecksumEntry;
using keepstow::fuzz::Require;

bool SameEntry(const std::optional<ChecksumEntry>& a, const std::optional<ChecksumEntry>& b) {
  if (!a || !b) return !a && !b;
  return a->hex == b->hex && a->fileName == b->fileName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = keepstow::fuzz::AsText(data, size);
  const std::optional<ChecksumEntry> entry = keepstow::ParseChecksumFile(text);

  // A missing line end at the end of the file reads as the same line.
  if (!text.ends_with('\n')) {
    Require(SameEntry(keepstow::ParseChecksumFile(std::string(text) + "\n"), entry),
            "a final line feed changed the entry");
  }
  // Binary mode ("HEX *NAME") names the same file with the same sum as text mode.
  if (text.size() > 65 && (text[65] == ' ' || text[65] == '*')) {
    std::string otherMode(text);
    otherMode[65] = text[65] == ' ' ? '*' : ' ';
    Require(SameEntry(keepstow::ParseChecksumFile(otherMode), entry),
            "text and binary mode read differently");
  }
  if (!entry) return 0;

  Require(entry->hex.size() == 64, "a sum that is not 64 digits");
  for (const char c : entry->hex) {
    Require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "a sum not in lower-case hex");
  }
  Require(!entry->fileName.empty(), "an entry without a name");
  Require(entry->fileName.find('\n') == std::string::npos, "a line feed in a name");

  // What this program writes for the entry reads back as the entry, for every name it may
  // write (no backslash; a carriage return at the end would be taken for a CR LF line end).
  if (entry->fileName.find('\\') == std::string::npos && !entry->fileName.ends_with('\r')) {
    Require(
        SameEntry(keepstow::ParseChecksumFile(keepstow::ChecksumLine(entry->hex, entry->fileName)),
                  entry),
        "a written line read back differently");
  }
  return 0;
}
