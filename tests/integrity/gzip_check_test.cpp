/*
 * Tests GzipCheck on its own, without any tar inside. One packed text is cut, altered or followed
 * by other bytes, and the check has to tell a stream that stopped too soon from one that is wrong
 * and from one that never was gzip. Each case is fed at several piece sizes and must give the same
 * verdict at each.
 */
#include "integrity/gzip_check.h"

#include <gtest/gtest.h>

#include "support/gzip_bytes.h"

namespace keepstow {
namespace {

using Verdict = GzipCheck::Verdict;
using testing::GzipOf;

// Stops feeding once Feed returns false and then asks Finish, so an early stop must lead to the
// same verdict as the whole input would.
Verdict Check(const std::string& bytes, std::size_t pieceSize) {
  GzipCheck check;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    const std::string piece = bytes.substr(at, pieceSize);
    if (!check.Feed(reinterpret_cast<const unsigned char*>(piece.data()), piece.size())) break;
  }
  return check.Finish();
}

// The member with these bits set in its flag byte.
std::string WithFlags(std::string member, unsigned char flags) {
  // The bits are added to those already set. Byte 3 is the flag byte, after the two magic bytes
  // and the method.
  member[3] = static_cast<char>(static_cast<unsigned char>(member[3]) | flags);
  return member;
}

// The member with an original file name in its header (FNAME), as gzip writes it.
std::string WithName(const std::string& member) {
  // A gzip header has ten fixed bytes, and the name follows them directly. The length of 11 takes
  // in the NUL that ends the ten letters of the name.
  return WithFlags(member.substr(0, 10), 0x08) + std::string("backup.tar", 11) + member.substr(10);
}

TEST(GzipCheck, VerdictsWhateverThePieceSize) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "<?php echo " + std::to_string(i * 7919) + "; ?>\n";
  const std::string archive = GzipOf(content);
  std::string badCrc = archive;
  // Six from the end falls in the CRC, which takes the first four of the trailer's eight bytes.
  badCrc[badCrc.size() - 6] ^= 0x55;
  std::string badData = archive;
  badData[archive.size() / 2] ^= 0xFF;

  // What follows a complete member decides the verdict. Zeros up to the end are padding, but after
  // them neither other bytes nor another member may come. Five bytes of a second member are a cut,
  // since they are right so far, while 1F followed by a zero can't begin one. Without any member
  // before them, zeros or a lone 1F are simply no gzip.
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
      {"zero bytes after the last member", archive + std::string(1000, '\0'), Verdict::Complete},
      {"zeros, then more", archive + std::string(10, '\0') + "x", Verdict::Damaged},
      {"zeros, then a member", archive + std::string(10, '\0') + GzipOf("b"), Verdict::Damaged},
      {"a zero after half a magic", archive + std::string("\x1F\0", 2), Verdict::Damaged},
      {"only zeros", std::string(10, '\0'), Verdict::NotGzip},
      {"a reserved flag set", WithFlags(archive, 0x20), Verdict::Damaged},
      {"the top reserved flag in a later member", archive + WithFlags(GzipOf("b"), 0x80),
       Verdict::Damaged},
      {"a name flag with its name", WithName(archive), Verdict::Complete},
  };
  for (const auto& c : cases) {
    // Pieces of 1 and 7 bytes split the ten-byte header, the trailer and the magic of later
    // members.
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, std::size_t{32768}}) {
      EXPECT_EQ(Check(c.bytes, pieceSize), c.verdict) << c.what << ", pieces of " << pieceSize;
    }
  }
}

}  // namespace
}  // namespace keepstow
