#include "backup/gzip_check.h"

#include <gtest/gtest.h>

#include "support/gzip_bytes.h"

namespace keepstow {
namespace {

using Verdict = GzipCheck::Verdict;
using testing::GzipOf;

Verdict Check(const std::string& bytes, std::size_t pieceSize) {
  GzipCheck check;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    const std::string piece = bytes.substr(at, pieceSize);
    if (!check.Feed(reinterpret_cast<const unsigned char*>(piece.data()), piece.size())) break;
  }
  return check.Finish();
}

TEST(GzipCheck, VerdictsWhateverThePieceSize) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "<?php echo " + std::to_string(i * 7919) + "; ?>\n";
  const std::string archive = GzipOf(content);
  std::string badCrc = archive;
  badCrc[badCrc.size() - 6] ^= 0x55;
  std::string badData = archive;
  badData[archive.size() / 2] ^= 0xFF;

  const struct {
    const char* what;
    std::string bytes;
    Verdict verdict;
  } cases[] = {
      {"one member", archive, Verdict::Complete},
      {"several members", archive + GzipOf("second") + GzipOf(""), Verdict::Complete},
      {"empty body", "", Verdict::NotGzip},
      {"a login page", "<html><body>Login</body></html>", Verdict::NotGzip},
      {"one magic byte only", "\x1F", Verdict::NotGzip},
      {"cut short", archive.substr(0, archive.size() / 2), Verdict::Cut},
      {"trailer missing", archive.substr(0, archive.size() - 4), Verdict::Cut},
      {"wrong CRC", badCrc, Verdict::Damaged},
      {"damaged data", badData, Verdict::Damaged},
      {"garbage after the last member", archive + "junk", Verdict::Damaged},
      {"half a second member", archive + GzipOf("second").substr(0, 5), Verdict::Cut},
  };
  for (const auto& c : cases) {
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, std::size_t{32768}}) {
      EXPECT_EQ(Check(c.bytes, pieceSize), c.verdict) << c.what << ", pieces of " << pieceSize;
    }
  }
}

}  // namespace
}  // namespace keepstow
