/*
 * Feeds whole byte strings to ArchiveCheck and compares the verdict, which covers two layers: the
 * gzip stream and the tar inside it. The archives are built in memory, then cut, padded or altered
 * at chosen offsets so that one layer is at fault while the bytes before that point are good. Each
 * case runs at several piece sizes, because the verdict must not depend on how a download is
 * split. The second test covers the SHA-256 that Finish hands out along with the verdict.
 */
#include "integrity/archive_check.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "integrity/tar_check.h"
#include "support/gzip_bytes.h"
#include "support/sha256_hex.h"
#include "support/tar_bytes.h"

namespace keepstow {
namespace {

using Verdict = ArchiveCheck::Verdict;
using testing::GzipOf;
using testing::PaxRecord;
using testing::TarBuilder;
using testing::TarHeader;

// Gives the verdict for bytes that arrive in pieces of pieceSize, the last one possibly shorter. A
// false from Feed ends the feeding early, yet Finish is still what names the verdict.
Verdict Check(const std::string& bytes, std::size_t pieceSize) {
  ArchiveCheck check;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    const std::string piece = bytes.substr(at, pieceSize);
    if (!check.Feed(reinterpret_cast<const unsigned char*>(piece.data()), piece.size())) break;
  }
  return check.Finish().verdict;
}

// The changing numbers keep the text from shrinking to almost nothing when packed, so a packed
// archive can still be cut in its middle. Equal sizes give equal text.
std::string SiteText(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "<?php echo " + std::to_string(i * 7919) + "; ?>\n";
  // The last line added may run past the size, so the text is trimmed to it exactly.
  text.resize(size);
  return text;
}

// A tar whose one header's checksum no longer matches its bytes.
std::string WithBadChecksum(std::string tar, std::size_t headerAt) {
  // Byte 20 lies in the name field. Flipping its lowest bit moves the header's sum by one while
  // the stored checksum stays as it was.
  tar[headerAt + 20] ^= 0x01;
  return tar;
}

// The same gzip stream as members cut at arbitrary points, as the demo panel and some packers
// send it: the tar runs on from one member into the next.
std::string InMembers(const std::string& tar) {
  // The cuts ignore the tar's 512-byte blocks. For a tar of 3072 bytes they fall at 1024 and 2065,
  // and the added 17 puts the second one inside a block.
  const std::size_t a = tar.size() / 3, b = tar.size() / 3 * 2 + 17;
  return GzipOf(tar.substr(0, a)) + GzipOf(tar.substr(a, b - a)) + GzipOf(tar.substr(b));
}

// A volume label as GNU tar writes it: the name, the time and the type; no magic, and a size
// field of NULs.
std::string VolumeLabel(const std::string& name) {
  std::string header(512, '\0');
  header.replace(0, name.size(), name);
  // Eleven octal digits fill the time field but for its last byte, which stays NUL and ends the
  // number.
  header.replace(136, 11, "15310533643");
  header[156] = 'V';
  // A tar checksum is summed with its own eight bytes taken as spaces, so they are blanked before
  // the sum.
  std::fill(header.begin() + 148, header.begin() + 156, ' ');
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  // Six octal digits and a NUL take seven of the eight bytes, and the last keeps its space. Six
  // digits are enough: 512 bytes of 255 add up to 130560, which is 377000 in octal.
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  return header;
}

TEST(ArchiveCheck, TarStreamsInsideCompleteGzipStreams) {
  const std::string page = SiteText(70000);
  const std::string ustar = TarBuilder()
                                .Member("site/", "", '5')
                                .File("site/index.php", page)
                                .File("site/empty", "")
                                .Member("site/link", "", '2')
                                .End()
                                .Bytes();
  // A ustar name field holds 100 bytes, so a name of 180 can't fit in the header itself.
  const std::string longName(180, 'n');
  const std::string gnuLongName =
      TarBuilder().LongNamedFile("site/" + longName, page).End().Bytes();
  const std::string pax = TarBuilder().PaxSizedFile("site/big.bin", page).End().Bytes();
  // The same kind of tar without its closing zero blocks, as the base for the cases that cut the
  // end or add only part of it.
  const std::string noEnd = TarBuilder().File("site/index.php", page).Bytes();
  // A member header with GNU base-256 size (how sizes beyond 8 GiB are written).
  std::string base256 = TarHeader("site/b", 0, '0');
  // The top bit of the first size byte marks a binary number in place of octal digits. The rest is
  // big-endian, so the 3 in byte 135, the field's last, makes a size of 3 and one data block
  // follows.
  base256[124] = static_cast<char>(0x80);
  for (int i = 1; i < 12; ++i) base256[124 + i] = 0;
  base256[135] = 3;  // 3 bytes
  {
    // The size bytes were changed after the header was built, so its checksum has to be worked out
    // again, or the case would fail for that instead.
    std::fill(base256.begin() + 148, base256.begin() + 156, ' ');
    unsigned sum = 0;
    for (const char c : base256) sum += static_cast<unsigned char>(c);
    std::snprintf(base256.data() + 148, 8, "%06o", sum);
  }
  const std::string oldSparse = [&] {
    std::string header = TarHeader("site/sparse", 512, 'S', true);
    header[482] = 1;  // one map block follows
    std::fill(header.begin() + 148, header.begin() + 156, ' ');
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    std::snprintf(header.data() + 148, 8, "%06o", sum);
    // The map block stands between header and data and isn't counted in the size of 512. A reader
    // that didn't skip it would take the zeros for the data and the block of d's for the next
    // header.
    return TarBuilder()
        .Raw(header)
        .Raw(std::string(512, '\0'))
        .Raw(std::string(512, 'd'))
        .End()
        .Bytes();
  }();
  // The record claims 30 bytes but is 11 long, its line end included.
  const std::string malformedPax =
      TarBuilder().Member("PaxHeaders/x", "30 size=12\n", 'x').File("x", "").End().Bytes();
  // A sound record comes first, then one that claims 9 bytes where only 3 are left.
  const std::string paxWithoutRoom =
      TarBuilder().Member("PaxHeaders/x", PaxRecord("path", "x") + "9 a", 'x').End().Bytes();

  // Cut means the bytes were right as far as they went, and Damaged that they contradict the
  // format. So 24 bytes of plain text are a cut tar, too short for one header, while 70000 bytes
  // of text fail as a header. One zero block at the very end is accepted, but 700 zeros leave 188
  // bytes of an unfinished second block. Where the pax size is 600 and the header says 0, ignoring
  // the pax size would make the q's the next header.
  const struct {
    const char* what;
    std::string bytes;
    Verdict verdict;
  } cases[] = {
      {"complete ustar with a folder, an empty file and a link", GzipOf(ustar), Verdict::Complete},
      {"GNU long name", GzipOf(gnuLongName), Verdict::Complete},
      {"pax header giving the size", GzipOf(pax), Verdict::Complete},
      {"a global pax header",
       GzipOf(TarBuilder().Member("g", PaxRecord("comment", "hi"), 'g').End().Bytes()),
       Verdict::Complete},
      {"base-256 size", GzipOf(TarBuilder().Raw(base256).Raw(std::string(512, 'b')).End().Bytes()),
       Verdict::Complete},
      {"old GNU sparse member with a map block", GzipOf(oldSparse), Verdict::Complete},
      {"zero padding after the end", GzipOf(TarBuilder().File("a", page).End(10240 - 1024).Bytes()),
       Verdict::Complete},
      {"several gzip members", InMembers(ustar), Verdict::Complete},
      {"only the end blocks", GzipOf(std::string(1024, '\0')), Verdict::Complete},
      {"cut in a header", GzipOf(ustar.substr(0, 512 + 300)), Verdict::TarCut},
      {"cut in a member", GzipOf(noEnd.substr(0, 40000)), Verdict::TarCut},
      {"no end blocks", GzipOf(noEnd), Verdict::TarCut},
      {"one end block where the stream ends", GzipOf(noEnd + std::string(512, '\0')),
       Verdict::Complete},
      {"one end block and part of another", GzipOf(noEnd + std::string(700, '\0')),
       Verdict::TarCut},
      {"a volume label ahead of the files",
       GzipOf(TarBuilder().Raw(VolumeLabel("Backup 1")).File("site/a", page).End().Bytes()),
       Verdict::Complete},
      {"zero bytes after the gzip stream", GzipOf(ustar) + std::string(4096, '\0'),
       Verdict::Complete},
      {"a gzip member with a reserved flag",
       [&] {
         std::string g = GzipOf(ustar);
         // Byte 3 of a gzip header holds the flags, and its three top bits are reserved, 0x40
         // among them.
         g[3] = static_cast<char>(0x40);
         return g;
       }(),
       Verdict::GzipDamaged},
      {"a bad header checksum", GzipOf(WithBadChecksum(ustar, 512)), Verdict::TarDamaged},
      {"not a tar at all", GzipOf(page), Verdict::TarDamaged},
      {"a short gzip that is no tar", GzipOf("just a few words of text"), Verdict::TarCut},
      {"an empty gzip", GzipOf(""), Verdict::TarCut},
      {"something after the end blocks", GzipOf(ustar + "junk"), Verdict::TarDamaged},
      {"a header after a lone zero block",
       GzipOf(TarBuilder().Raw(std::string(512, '\0')).File("a", "x").End().Bytes()),
       Verdict::TarDamaged},
      {"the pax size ignored would misread the data",
       GzipOf(TarBuilder()
                  .Member("PaxHeaders/a", PaxRecord("size", "600"), 'x')
                  .Member("a", std::string(600, 'q'), '0', 0)
                  .End()
                  .Bytes()),
       Verdict::Complete},
      {"a pax record whose length is wrong", GzipOf(malformedPax), Verdict::TarDamaged},
      {"pax records that do not fill the header", GzipOf(paxWithoutRoom), Verdict::TarDamaged},
      {"the magic of no tar",
       GzipOf(TarBuilder()
                  .Raw([] {
                    std::string h = TarHeader("a", 0, '0');
                    h[257] = 'X';
                    return h;
                  }())
                  .End()
                  .Bytes()),
       Verdict::TarDamaged},
      {"a gzip stream cut short", GzipOf(ustar).substr(0, 500), Verdict::GzipCut},
      {"a damaged gzip stream",
       [&] {
         std::string g = GzipOf(ustar);
         // The stream ends with a four-byte CRC and a four-byte length. Six from the end is inside
         // the CRC, so the data still unpacks in full and only the comparison fails.
         g[g.size() - 6] ^= 0x55;
         return g;
       }(),
       Verdict::GzipDamaged},
      {"a login page", "<html>Login</html>", Verdict::NotGzip},
  };
  for (const auto& c : cases) {
    // Single bytes split every field, and 7 doesn't divide 512, so the piece borders drift through
    // the blocks. The largest size hands over a small archive in one call.
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      EXPECT_EQ(Check(c.bytes, pieceSize), c.verdict) << c.what << ", pieces of " << pieceSize;
    }
  }
}

// The digest comes with the verdict, once: OpenSSL finalised twice gives another digest, so a
// second reader of it must be impossible, not merely wrong.
TEST(ArchiveCheck, TheDigestIsTheSha256OfTheBytesFedAndIsGivenOnce) {
  const std::string archive = testing::TarGzOf("site files");
  ArchiveCheck check;
  for (const char c : archive) check.Feed(reinterpret_cast<const unsigned char*>(&c), 1);
  const ArchiveCheck::Result result = check.Finish();
  EXPECT_EQ(result.verdict, Verdict::Complete);
  EXPECT_EQ(result.sha256Hex, testing::Sha256HexOf(archive)) << "fed a byte at a time";
  EXPECT_THROW((void)check.Finish(), std::logic_error);

  // Bytes that are no gzip still get a digest, and it covers all three of them.
  ArchiveCheck abc;
  abc.Feed(reinterpret_cast<const unsigned char*>("abc"), 3);
  const ArchiveCheck::Result notAnArchive = abc.Finish();
  EXPECT_EQ(notAnArchive.verdict, Verdict::NotGzip);
  EXPECT_EQ(notAnArchive.sha256Hex,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // HexDigest is called on an rvalue to show that it uses the object up. After that both a second
  // digest and more input throw, so a wrong digest can't come out quietly.
  Sha256 digest;
  digest.Update("abc", 3);
  (void)std::move(digest).HexDigest();
  EXPECT_THROW((void)std::move(digest).HexDigest(), std::logic_error);
  EXPECT_THROW(digest.Update("d", 1), std::logic_error) << "fed after its end";
}

}  // namespace
}  // namespace keepstow
