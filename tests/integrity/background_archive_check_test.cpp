#include "integrity/background_archive_check.h"

#include <gtest/gtest.h>

#include "support/sha256_hex.h"
#include "support/tar_bytes.h"

namespace keepstow {
namespace {

using Verdict = ArchiveCheck::Verdict;

// Feeds bytes in blocks of blockSize, as the archive sink does, reusing the spare blocks.
void FeedInBlocks(BackgroundArchiveCheck& check, const std::string& bytes, std::size_t blockSize) {
  for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
    std::string block = check.EmptyBlock(blockSize);
    block.append(bytes, at, blockSize);
    check.Feed(std::move(block));
  }
}

ArchiveCheck::Result OnePass(const std::string& bytes) {
  ArchiveCheck check;
  check.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return check.Finish();
}

// The digest and the content are followed by two threads over the same queue of blocks:
// whatever the block size against the queue's length, both see every byte in order.
TEST(BackgroundArchiveCheck, GivesTheVerdictAndDigestOfOnePass) {
  std::string content;
  for (int i = 0; content.size() < 300000; ++i) content += "line " + std::to_string(i) + "\n";
  const std::string archive = testing::TarGzOf(content);
  std::string damaged = archive;
  damaged[damaged.size() / 2] ^= 0x55;
  ASSERT_EQ(OnePass(archive).verdict, Verdict::Complete);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"complete", archive},
      {"cut short", archive.substr(0, archive.size() - 100)},
      {"a byte changed", damaged},
  };
  for (const auto& c : cases) {
    const ArchiveCheck::Result expected = OnePass(c.bytes);
    for (const std::size_t blockSize : {std::size_t{1000}, std::size_t{65536}, c.bytes.size()}) {
      BackgroundArchiveCheck check;
      FeedInBlocks(check, c.bytes, blockSize);
      const ArchiveCheck::Result result = check.Finish();
      EXPECT_EQ(result.verdict, expected.verdict) << c.what << ", blocks of " << blockSize;
      if (expected.verdict == Verdict::Complete) {
        EXPECT_EQ(result.sha256Hex, testing::Sha256HexOf(c.bytes)) << "blocks of " << blockSize;
      }
    }
  }
}

// A download given up on: the check is dropped with blocks still queued, and neither hangs
// nor reads a block after it is gone.
TEST(BackgroundArchiveCheck, GoesAwayWithBlocksUnchecked) {
  const std::string archive = testing::TarGzOf(std::string(2'000'000, 'x'));
  for (int i = 0; i < 20; ++i) {
    BackgroundArchiveCheck check;
    FeedInBlocks(check, archive, 4096);
  }
}

}  // namespace
}  // namespace keepstow
