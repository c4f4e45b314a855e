#include "folder/archive_sink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "folder/archive_file.h"
#include "integrity/checksum_file.h"
#include "support/panel_replies.h"
#include "support/sha256_hex.h"
#include "support/tar_bytes.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::TempFolder;

const std::string kName = "backup_site.example_2026.12.16.tar.gz";

// The run records what Commit hands on; the folder keeps the .sha256. Both must be the one
// SHA-256 of the bytes on the disk, whether the archive fits a block or spans several.
TEST(CheckedArchiveSink, HandsOnTheDigestItsChecksumFileHoldsAndTheBytesHave) {
  for (const std::size_t contentSize : {std::size_t{100}, std::size_t{1'500'000}}) {
    SCOPED_TRACE(contentSize);
    const TempFolder folder;
    const std::string archive = testing::TarGzOf(testing::NoiseBytes(contentSize));
    ArchiveFile file(folder.Path(), kName);
    CheckedArchiveSink sink(file, Win1251Text("site.example"));
    for (std::size_t at = 0; at < archive.size(); at += 16384) {
      const std::string piece = archive.substr(at, 16384);
      sink.Write(piece.data(), piece.size());
    }
    const std::string handedOn = sink.Commit();

    EXPECT_EQ(folder.Read(kName), archive);
    EXPECT_EQ(sink.Size(), archive.size());
    EXPECT_EQ(handedOn, testing::Sha256HexOf(archive));
    const std::optional<ChecksumEntry> written = ParseChecksumFile(folder.Read(kName + ".sha256"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->hex, handedOn);
    EXPECT_EQ(written->fileName, kName);
  }
}

}  // namespace
}  // namespace keepstow
