/*
 * Sends response bodies through the decoder that ContentDecoder makes for a Content-Encoding value
 * and compares what reaches the sink behind it. Each body is written in pieces of several sizes,
 * because the result must not depend on how the network splits it. Gzip is undone unless the label
 * only describes the archive's own compression, in which case the bytes arrive as they were sent.
 */
#include "http/content_decoding.h"

#include <gtest/gtest.h>

#include <string>

#include "support/failure_of.h"
#include "support/gzip_bytes.h"
#include "support/tar_bytes.h"

namespace keepstow {
namespace {

using testing::FailureOf;
using testing::GzipOf;

class StringSink : public BodySink {
 public:
  void Write(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::string bytes;
};

TEST(ContentDecoding, TheArchiveReachesTheFileWhateverThePieces) {
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) text += "<?php echo " + std::to_string(i) + "; ?>\n";
  const std::string archive = testing::TarGzOf(text);
  const std::string page = "<html><body>Login</body></html>";
  std::string damaged = GzipOf(archive);
  // A gzip member ends in a 4-byte checksum and a 4-byte length. The sixth byte from the end is in
  // the checksum, so the data still unpacks and only the check can fail.
  damaged[damaged.size() - 6] ^= 0x55;

  struct Case {
    std::string what;
    std::string coding;
    std::string body;
    // Compared only when no failure is expected; a failing body may have written part of its
    // output before.
    std::string file;
    std::string failure;
  };
  const Case cases[] = {
      {"the archive gzipped once more", "gzip", GzipOf(archive), archive, "no failure"},
      {"in two members", "x-gzip", GzipOf(archive.substr(0, 999)) + GzipOf(archive.substr(999)),
       archive, "no failure"},
      {"the archive's own compression labelled", "x-gzip", archive, archive, "no failure"},
      {"an empty tar so labelled", "gzip", GzipOf(std::string(1024, '\0')),
       GzipOf(std::string(1024, '\0')), "no failure"},
      {"a page gzipped by the server", "gzip", GzipOf(page), page, "no failure"},
      {"an empty body gzipped", "gzip", GzipOf(""), "", "no failure"},
      {"identity", "identity", archive, archive, "no failure"},
      {"cut short", "gzip", GzipOf(archive).substr(0, GzipOf(archive).size() / 2), "",
       "Damaged gzip content encoding"},
      {"damaged", "gzip", damaged, "", "Damaged gzip content encoding"},
      {"no gzip at all", "gzip", page, "", "Damaged gzip content encoding"},
      {"another coding", "br", archive, "", "Unsupported content encoding: br"},
      {"two codings", "gzip, gzip", GzipOf(GzipOf(archive)), "",
       "Unsupported content encoding: gzip, gzip"},
      {"control bytes in a coding", "x\x1b[2J", archive, "", "Unsupported content encoding: x?[2J"},
  };
  for (const Case& c : cases) {
    // One byte at a time puts a break at every possible place, 700 gives many uneven breaks, and 1
    // MiB passes the body in one call.
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{700}, std::size_t{1} << 20}) {
      SCOPED_TRACE(c.what + ", pieces of " + std::to_string(pieceSize));
      StringSink file;
      const std::string failure = FailureOf([&] {
        const auto decoder = ContentDecoder(c.coding, file);
        // No decoder is returned for identity, and the body then goes straight to the file.
        BodySink& target = decoder ? *decoder : static_cast<BodySink&>(file);
        for (std::size_t at = 0; at < c.body.size(); at += pieceSize) {
          const std::string piece = c.body.substr(at, pieceSize);
          target.Write(piece.data(), piece.size());
        }
        // A body cut short is a valid beginning, so only the end of the input can show that
        // something is lacking.
        if (decoder) decoder->Finish();
      });
      EXPECT_EQ(failure, c.failure);
      if (failure == "no failure") {
        // Compared inside EXPECT_TRUE so that a failure prints two sizes, not the binary contents.
        EXPECT_TRUE(file.bytes == c.file) << file.bytes.size() << " bytes, not " << c.file.size();
      }
    }
  }
}

}  // namespace
}  // namespace keepstow
