/*
 * Covers both directions of the .sha256 format: ChecksumLine writes a line, and ParseChecksumFile
 * reads one back or refuses the text. A readable text is exactly one line of 64 hex digits, a
 * blank, a second blank or an asterisk, and a name that isn't empty.
 */
#include "integrity/checksum_file.h"

#include <gtest/gtest.h>

namespace keepstow {
namespace {

const std::string kHex = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(ChecksumFile, ReadsWhatSha256sumWritesAndNothingElse) {
  EXPECT_EQ(ChecksumLine(kHex, "backup_a.ru_2026.12.16.tar.gz"),
            kHex + "  backup_a.ru_2026.12.16.tar.gz\n");
  // Upper-case digits are accepted but come back in lower case, as every accepted entry is
  // compared with kHex.
  std::string upper = kHex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> name;  // none: refused
  } cases[] = {
      {"text mode", kHex + "  a b.tar.gz\n", "a b.tar.gz"},
      {"binary mode", kHex + " *a.tar.gz\n", "a.tar.gz"},
      {"no line end", kHex + "  a.tar.gz", "a.tar.gz"},
      {"a CR LF line end", kHex + "  a.tar.gz\r\n", "a.tar.gz"},
      {"upper-case digits", upper + "  a.tar.gz\n", "a.tar.gz"},
      {"two lines", kHex + "  a.tar.gz\n" + kHex + "  b.tar.gz\n", std::nullopt},
      {"a short digest", kHex.substr(1) + "  a.tar.gz\n", std::nullopt},
      {"no name", kHex + "  \n", std::nullopt},
      {"one blank", kHex + " a.tar.gz\n", std::nullopt},
      {"not hex", std::string(64, 'g') + "  a.tar.gz\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<ChecksumEntry> entry = ParseChecksumFile(c.text);
    // This must end the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(entry.has_value(), c.name.has_value()) << c.what;
    if (!entry) continue;
    EXPECT_EQ(entry->fileName, *c.name) << c.what;
    EXPECT_EQ(entry->hex, kHex) << c.what;
  }
}

}  // namespace
}  // namespace keepstow
