/*
 * Exercises the site list in `sites.ini` against a temporary folder and an in-memory password
 * store. Adding and removing a site touch three things, the list, its copy `sites.bak` and the
 * stored passwords, so the tests compare them after success and after failure. Records have fixed
 * columns of 80, 40 and 40 bytes, but reading must also cope with lines edited by hand. Failures
 * are provoked with real permissions, blocking folders and size limits; the closing tests fix the
 * error messages and the order in which a password is sought.
 */
#include "sitelist/site_list_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/errors.h"
#include "sitelist/text_file.h"
#include "sitelist/win1251.h"
#include "support/failure_of.h"
#include "support/memory_password_store.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace keepstow {
namespace {

using testing::MemoryPasswordStore;
using testing::TempFolder;

// Builds a record of 160 bytes without a line end, so that tests can pick their own; with CR LF it
// makes 162.
std::string Line(std::string_view url, std::string_view login = "",
                 std::string_view password = "") {
  return PadField(url, 80) + PadField(login, 40) + PadField(password, 40);
}

// Taking records until none is left also closes the file. An error on a later line passes through
// to the caller, and the records gathered so far are lost.
std::vector<SiteRecord> AllRecords(const TempFolder& folder) {
  std::vector<SiteRecord> records;
  SiteRecordReader reader = ReadSiteRecords(folder.Path());
  while (std::optional<SiteRecord> record = reader.Next()) records.push_back(*record);
  return records;
}

// The addresses the window's list shows: none without a list.
std::vector<std::string> Entries(const TempFolder& folder) {
  std::vector<std::string> entries;
  // Without this check a missing list would surface as the reader's `File not found` error instead
  // of an empty result.
  if (!FileExists(SiteListPath(folder.Path()))) return entries;
  for (const SiteRecord& record : AllRecords(folder)) entries.push_back(record.address.Bytes());
  return entries;
}

SiteRecord Record(const std::string& address, const std::string& login,
                  const std::string& password) {
  return {Win1251Text::FromListBytes(address), Win1251Text::FromListBytes(login),
          Win1251Text::FromListBytes(password)};
}

class SiteListFile : public ::testing::Test {
 protected:
  TempFolder folder;
  MemoryPasswordStore store;
  // Counted while the fixture is being built, before the test body opens anything. TearDown
  // compares it again, so a handle leaked on an error path fails the test too.
  int filesOpenBefore = testing::OpenFileCount();
  void TearDown() override {
    EXPECT_EQ(testing::OpenFileCount(), filesOpenBefore) << "a file stayed open";
  }
};

TEST_F(SiteListFile, AppendWritesTheFixedWidthRecordAndStoresThePassword) {
  AppendSite(folder.Path(), store, Win1251Text::FromListBytes("a.ru"),
             Win1251Text::FromListBytes("admin"), Win1251Text::FromListBytes("  pa ss  "));
  // The columns add up as 4 + 76 = 80 for the address and 5 + 35 = 40 for the login. The
  // password's 40 stay blank because the password goes to the store.
  const std::string expected = "a.ru" + std::string(76, ' ') + "admin" + std::string(35, ' ') +
                               std::string(40, ' ') + "\r\n";
  EXPECT_EQ(folder.Read("sites.ini"), expected);
  EXPECT_EQ(folder.Read("sites.ini").size(), 162u);
  EXPECT_FALSE(folder.Has("sites.bak")) << "nothing to copy before the first record";
  EXPECT_EQ(store.entries.at({"a.ru", "admin"}), "  pa ss  ") << "kept exactly as typed";
}

TEST_F(SiteListFile, AppendCutsLongAddressAndLoginButKeepsThePasswordWhole) {
  // The lengths are 85 and 41 bytes against columns of 80 and 40, so `.long` and `X` are exactly
  // what the cut must drop.
  const std::string address85 = std::string(80, 'a') + ".long";
  const std::string login41 = std::string(40, 'l') + "X";
  const std::string password255 = " " + std::string(253, 'p') + " ";
  AppendSite(folder.Path(), store, Win1251Text::FromListBytes(address85),
             Win1251Text::FromListBytes(login41), Win1251Text::FromListBytes(password255));
  const std::string file = folder.Read("sites.ini");
  EXPECT_EQ(file.size(), 162u);
  // Both fields fill their columns, so the login starts at byte 80 with no blank in between.
  EXPECT_EQ(file.substr(0, 120), std::string(80, 'a') + std::string(40, 'l'));
  EXPECT_EQ(AllRecords(folder)[0].address.Bytes(), std::string(80, 'a'));
  // If the uncut text were the key, a lookup made from the list's record would miss the password.
  EXPECT_EQ(store.entries.at({std::string(80, 'a'), std::string(40, 'l')}), password255)
      << "keyed as the list keeps address and login";
}

TEST_F(SiteListFile, AppendCopiesTheOldListAndKeepsAnOldCopyWhenThereWasNoList) {
  folder.Write("sites.bak", "old copy");
  AppendSite(folder.Path(), store, Win1251Text::FromListBytes("a.ru"),
             Win1251Text::FromListBytes("u"), Win1251Text::FromListBytes("p"));
  EXPECT_EQ(folder.Read("sites.bak"), "old copy") << "no list existed, so the copy stays";

  const std::string before = folder.Read("sites.ini");
  AppendSite(folder.Path(), store, Win1251Text::FromListBytes("b.ru"),
             Win1251Text::FromListBytes("u"), Win1251Text::FromListBytes("p2"));
  // The copy is taken just before the append, so it stays one record behind the list.
  EXPECT_EQ(folder.Read("sites.bak"), before);
  EXPECT_EQ(folder.Read("sites.ini"), before + Line("b.ru", "u") + "\r\n");
}

TEST_F(SiteListFile, TwoAccountsOnOneAddressKeepTheirOwnPasswordsAndLines) {
  AppendSite(folder.Path(), store, Win1251Text::FromListBytes("a.ru"),
             Win1251Text::FromListBytes("one"), Win1251Text::FromListBytes("first"));
  AppendSite(folder.Path(), store, Win1251Text::FromListBytes("a.ru"),
             Win1251Text::FromListBytes("two"), Win1251Text::FromListBytes("second"));
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"a.ru", "a.ru"}));
  EXPECT_EQ(store.entries.at({"a.ru", "one"}), "first");
  EXPECT_EQ(store.entries.at({"a.ru", "two"}), "second");
  EXPECT_EQ(
      FindSite(folder.Path(), Win1251Text::FromListBytes("a.ru"), Win1251Text::FromListBytes("two"))
          .login.Bytes(),
      "two");

  RemoveSite(folder.Path(), store, Win1251Text::FromListBytes("a.ru"),
             Win1251Text::FromListBytes("one"));
  // Removal matches address and login together; by address alone both lines would have gone.
  EXPECT_EQ(AllRecords(folder), (std::vector<SiteRecord>{Record("a.ru", "two", "")}));
  EXPECT_FALSE(store.entries.contains({"a.ru", "one"}));
  EXPECT_EQ(store.entries.at({"a.ru", "two"}), "second");
}

TEST_F(SiteListFile, AppendKeepsTheRecordReadableInHandEditedFiles) {
  struct Case {
    const char* what;
    std::string before;
    // What a reader must see afterwards, in file order.
    std::vector<std::string> urlsAfter;
    std::string bytesAfterRecord;  // what must still follow the new record
  };
  // Without a final line end the append must supply one, or `new.ru` would run on in the line of
  // `x.ru`. A Ctrl-Z at a line start ends the list, so the record goes ahead of it and the bytes
  // from there on are kept. Inside a line Ctrl-Z cuts that line's text alone, and the record goes
  // to the end of the file.
  const Case cases[] = {
      {"no line end after the last line", "x.ru", {"x.ru", "new.ru"}, ""},
      {"stray CR at the end", "x.ru\r", {"x.ru", "new.ru"}, ""},
      {"Ctrl-Z ends the list",
       "x.ru\r\n\x1Ahidden.ru\r\n",
       {"x.ru", "new.ru"},
       "\x1Ahidden.ru\r\n"},
      {"Ctrl-Z first", "\x1Ahidden.ru", {"new.ru"}, "\x1Ahidden.ru"},
      {"Ctrl-Z inside a line", "x.ru\x1Ajunk\r\ny.ru\r\n", {"x.ru", "y.ru", "new.ru"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("sites.ini", c.before);
    AppendSite(folder.Path(), store, Win1251Text::FromListBytes("new.ru"),
               Win1251Text::FromListBytes("u"), Win1251Text::FromListBytes("p"));
    std::vector<std::string> urls;
    for (const SiteRecord& record : AllRecords(folder)) urls.push_back(record.address.Bytes());
    EXPECT_EQ(urls, c.urlsAfter);
    const std::string after = folder.Read("sites.ini");
    const std::string record = Line("new.ru", "u") + "\r\n";
    // Fatal because `npos` plus the record's size would wrap round to a meaningless offset in the
    // next line.
    ASSERT_NE(after.find(record), std::string::npos);
    EXPECT_EQ(after.substr(after.find(record) + record.size()), c.bytesAfterRecord);
    EXPECT_EQ(folder.Read("sites.bak"), c.before) << "the copy holds the file as it was";
  }
}

TEST_F(SiteListFile, AppendRefusedByTheStoreWritesNoRecord) {
  folder.Write("sites.ini", Line("a.ru") + "\r\n");
  store.refuse = true;
  try {
    AppendSite(folder.Path(), store, Win1251Text::FromListBytes("b.ru"),
               Win1251Text::FromListBytes("u"), Win1251Text::FromListBytes("p"));
    FAIL() << "no error";
  } catch (const PasswordStoreError& e) {
    EXPECT_STREQ(e.what(), "The store is locked");
  }
  // The store is asked before the list is written. The other order would leave a record for `b.ru`
  // whose password was saved nowhere.
  EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru") + "\r\n");
}

TEST_F(SiteListFile, ReadingRules) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> urls;
  };
  // With the 80 address bytes the line is 276 long, so it runs through the login and password
  // columns and past them.
  const std::string tail = std::string(200 - 4, 'z');
  // LF ends a line, and a stray CR is dropped wherever it stands, so `a.\rru\r\r\n` reads as
  // `a.ru`. The literals are split after `\x1A` where a `b` follows, because the escape would
  // otherwise take `b` as a further hex digit.
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a.ru\r\nb.ru\r\n", {"a.ru", "b.ru"}},
      {"LF only", "a.ru\nb.ru\n", {"a.ru", "b.ru"}},
      {"last line without end", "a.ru\r\nb.ru", {"a.ru", "b.ru"}},
      {"stray CR dropped", "a.\rru\r\r\nb.ru\r\n", {"a.ru", "b.ru"}},
      {"empty lines are records", "a.ru\r\n\r\n\nb.ru\r\n", {"a.ru", "", "", "b.ru"}},
      {"Ctrl-Z at a line start ends the file",
       "a.ru\r\n\x1A"
       "b.ru\r\nc.ru\r\n",
       {"a.ru"}},
      {"Ctrl-Z after stray CRs still starts the line",
       "a.ru\r\n\r\x1A"
       "b.ru\r\n",
       {"a.ru"}},
      {"Ctrl-Z inside a line ends its text", "a.r\x1Au\r\nb.ru\r\n", {"a.r", "b.ru"}},
      {"short lines", "x.ru\r\n", {"x.ru"}},
      {"bytes past column 80 are not the URL",
       std::string(80, 'u') + tail + "\r\n",
       {std::string(80, 'u')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("sites.ini", c.content);
    std::vector<std::string> urls;
    for (const SiteRecord& record : AllRecords(folder)) urls.push_back(record.address.Bytes());
    EXPECT_EQ(urls, c.urls);
    EXPECT_EQ(Entries(folder), c.urls) << "the list shows the same entries";
  }
}

TEST_F(SiteListFile, RecordsPastColumn160AreNotReadAsFields) {
  // `EXTRA` begins right after column 160, so the password must still read as `pw`.
  folder.Write("sites.ini", Line("a.ru", "admin", "pw") + "EXTRA\r\n");
  EXPECT_EQ(AllRecords(folder), (std::vector<SiteRecord>{Record("a.ru", "admin", "pw")}));
}

TEST_F(SiteListFile, ALineLongerThanAnyRecordIsAnErrorNamingItsLine) {
  struct Case {
    const char* what;
    std::string content;
    std::string failure;
  };
  // The limit applies to the bytes read for a line, not to what is kept of it: a dropped CR or the
  // text behind a Ctrl-Z uses it up as well. That keeps a hand-damaged file from being read
  // without bound.
  const std::string longest(kLongestListLine, 'x');
  const std::string tooLong = Win1251FromUtf8("Строка 2 файла sites.ini длиннее ").Bytes() +
                              std::to_string(kLongestListLine) + Win1251FromUtf8(" байт").Bytes();
  const Case cases[] = {
      {"the longest line, its CR LF not counted", "a.ru\r\n" + longest + "\n", "no failure"},
      {"one byte more, without a line end", "a.ru\r\n" + longest + "y", tooLong},
      {"stray CRs count", "a.ru\r\n" + longest + "\r\r\n", tooLong},
      {"bytes after a Ctrl-Z count", "a.ru\r\nb\x1A" + longest + "\r\n", tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("sites.ini", c.content);
    // `no failure` is what FailureOf gives when nothing is thrown, so one comparison serves both
    // kinds of row.
    EXPECT_EQ(testing::FailureOf([&] { AllRecords(folder); }), c.failure);
    EXPECT_EQ(testing::FailureOf([&] { Entries(folder); }), c.failure);
    // The last match counts, so FindSite has to go on to the end of the list, and it meets the
    // overlong second line as well.
    EXPECT_EQ(testing::FailureOf([&] {
                FindSite(folder.Path(), Win1251Text::FromListBytes("a.ru"),
                         Win1251Text::FromListBytes("x"));
              }),
              c.failure);
  }
  // A list of one endless line is refused after a bounded read, whatever its size.
  {
    // Writes 64 blocks of 1 MiB with no LF among them; a reader that gathered the whole line
    // before checking would hold all 64 MiB.
    std::FILE* file = std::fopen((folder.Path() + "sites.ini").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string block(1 << 20, 'z');
    for (int i = 0; i < 64; ++i) std::fwrite(block.data(), 1, block.size(), file);
    std::fclose(file);
  }
  EXPECT_EQ(testing::FailureOf([&] { AllRecords(folder); }),
            Win1251FromUtf8("Строка 1 файла sites.ini длиннее ").Bytes() +
                std::to_string(kLongestListLine) + Win1251FromUtf8(" байт").Bytes());
}

TEST_F(SiteListFile, ReaderHoldsTheFileUntilTheLastRecordIsTaken) {
  folder.Write("sites.ini", "a.ru\r\nb.ru\r\n");
  SiteRecordReader reader = ReadSiteRecords(folder.Path());
  // The file is opened by ReadSiteRecords itself, before a record is asked for.
  EXPECT_EQ(testing::OpenFileCount(), filesOpenBefore + 1);
  ASSERT_TRUE(reader.Next());
  ASSERT_TRUE(reader.Next());
  // Taking the last record does not close the file; the further call that returns nothing does.
  // Code that needs the file released has to read that far, as AllRecords does.
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(testing::OpenFileCount(), filesOpenBefore);
}

TEST_F(SiteListFile, MissingListIsNotFoundForReadersButEmptyForTheListBox) {
  EXPECT_TRUE(Entries(folder).empty());
  // ReadSiteRecords fails on the call itself, without a Next, so a missing list is known before
  // the first record is taken.
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { ReadSiteRecords(folder.Path()); },
           [&] {
             FindSite(folder.Path(), Win1251Text::FromListBytes("a.ru"),
                      Win1251Text::FromListBytes("u"));
           }}) {
    try {
      action();
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), 2);
      EXPECT_STREQ(e.what(), "File not found");
    }
  }
}

TEST_F(SiteListFile, FindSiteTakesTheLastExactMatch) {
  folder.Write("sites.ini", Line("site.ru", "first") + "\r\n" + Line("Site.ru", "upper") + "\r\n" +
                                Line("site.ru", "second", "pw") + "\r\n");
  // Adds a second line for `site.ru` and `second` that differs in the password column alone, so
  // the result shows which duplicate wins: `last`, not `pw`.
  folder.Write("sites.ini", folder.Read("sites.ini") + Line("site.ru", "second", "last") + "\r\n");
  EXPECT_EQ(FindSite(folder.Path(), Win1251Text::FromListBytes("site.ru"),
                     Win1251Text::FromListBytes("first")),
            Record("site.ru", "first", ""));
  EXPECT_EQ(FindSite(folder.Path(), Win1251Text::FromListBytes("site.ru"),
                     Win1251Text::FromListBytes("second")),
            Record("site.ru", "second", "last"));
  EXPECT_EQ(FindSite(folder.Path(), Win1251Text::FromListBytes("Site.ru"),
                     Win1251Text::FromListBytes("upper"))
                .login.Bytes(),
            "upper");
  // Letter case counts, so `SITE.RU` matches neither spelling in the list. No match gives an empty
  // record rather than an error, and callers have to test for it.
  EXPECT_EQ(FindSite(folder.Path(), Win1251Text::FromListBytes("SITE.RU"),
                     Win1251Text::FromListBytes("upper")),
            SiteRecord{});
  // Both values occur in the list, but on different lines; a match needs them in one record.
  EXPECT_EQ(FindSite(folder.Path(), Win1251Text::FromListBytes("site.ru"),
                     Win1251Text::FromListBytes("upper")),
            SiteRecord{});
}

TEST_F(SiteListFile, RemoveKeepsOtherLinesWholeAndTheOldListInTheCopy) {
  // Mixes what a rewrite could damage: text past column 160, an empty line, a line ended by LF
  // alone, and a last line with a stray CR and no end.
  const std::string before = Line("a.ru", "1") + "\r\n" + Line("b.ru", "2") + "\r\n" +
                             Line("c.ru", "3") + "TAIL past 160\r\n" + "\r\n" + Line("b.ru", "4") +
                             "\n" + "d.\rru";
  folder.Write("sites.ini", before);
  store.entries[{"b.ru", "2"}] = "secret";
  store.entries[{"b.ru", "4"}] = "other account";
  store.entries[{"a.ru", "1"}] = "kept";
  RemoveSite(folder.Path(), store, Win1251Text::FromListBytes("b.ru"),
             Win1251Text::FromListBytes("2"));
  // The remaining lines keep their text, the tail past column 160 included, but their ends are
  // made uniform: LF becomes CR LF, and `d.\rru` comes out as `d.ru\r\n`.
  EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru", "1") + "\r\n" + Line("c.ru", "3") +
                                          "TAIL past 160\r\n" + "\r\n" + Line("b.ru", "4") +
                                          "\r\n" + "d.ru\r\n");
  // The copy keeps the old bytes exactly, unlike the rewritten list.
  EXPECT_EQ(folder.Read("sites.bak"), before);
  EXPECT_FALSE(store.entries.contains({"b.ru", "2"}));
  EXPECT_TRUE(store.entries.contains({"b.ru", "4"}));
  EXPECT_TRUE(store.entries.contains({"a.ru", "1"}));
  // The side file used for writing the new list must not be left behind.
  EXPECT_FALSE(folder.Has("sites.ini.new"));
}

TEST_F(SiteListFile, RemoveWithoutAFreshCopyChangesNothing) {
  // An old copy must never become the list: when the copy cannot be made, refuse.
  const std::string list = Line("a.ru") + "\r\n" + Line("b.ru") + "\r\n";
  folder.Write("sites.ini", list);
  folder.Write("sites.bak", Line("stale.ru") + "\r\n");
  store.entries[{"b.ru", "admin"}] = "secret";
  // Mode 0555 forbids creating files in the folder, so no fresh copy can be made. Root ignores
  // such bits, which is why the removal runs through ErrorAsUnprivileged.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
  const std::string message = testing::ErrorAsUnprivileged([&] {
    RemoveSite(folder.Path(), store, Win1251Text::FromListBytes("b.ru"),
               Win1251Text::FromListBytes("admin"));
  });
  EXPECT_EQ(message, "File access denied");
  EXPECT_EQ(folder.Read("sites.ini"), list);
  EXPECT_EQ(folder.Read("sites.bak"), Line("stale.ru") + "\r\n");
  EXPECT_TRUE(store.entries.contains({"b.ru", "admin"}));
}

TEST_F(SiteListFile, RemoveThatFailsWritingTheNewListKeepsTheOldOne) {
  const std::string list = Line("a.ru") + "\r\n" + Line("b.ru") + "\r\n";
  folder.Write("sites.ini", list);
  store.entries[{"b.ru", "admin"}] = "secret";
  // The new list is written beside the old one; a folder in its place refuses it.
  ASSERT_EQ(::mkdir(folder.File("sites.ini.new").c_str(), 0700), 0);
  // A file inside keeps the folder from being cleared away by a plain rmdir.
  folder.Write("sites.ini.new/inside", "x");
  try {
    RemoveSite(folder.Path(), store, Win1251Text::FromListBytes("b.ru"),
               Win1251Text::FromListBytes("admin"));
    FAIL() << "no error";
  } catch (const FileError& e) {
    // EISDIR shares its text with denied access; building the expected error from the errno avoids
    // repeating that mapping here.
    EXPECT_STREQ(e.what(), FileError::FromErrno(EISDIR, folder.File("sites.ini.new")).what());
  }
  EXPECT_EQ(folder.Read("sites.ini"), list);
  // The copy had already been made when writing the new list failed, so it equals the untouched
  // list.
  EXPECT_EQ(folder.Read("sites.bak"), list);
  EXPECT_TRUE(store.entries.contains({"b.ru", "admin"}))
      << "forgotten only once the new list stands";
}

TEST_F(SiteListFile, ACopyThatFailsHalfWayKeepsThePreviousCopy) {
  std::string list;
  // A thousand lines of 162 bytes make 162,000, well over the limit of 65,536, so the copy breaks
  // off part of the way through.
  for (int i = 0; i < 1000; ++i) list += Line("site" + std::to_string(i) + ".ru") + "\r\n";
  folder.Write("sites.ini", list);
  folder.Write("sites.bak", "previous copy");
  // The copy grows past what the child may write, as on a full disk.
  EXPECT_EQ(testing::ErrorWithFileSizeLimit(64 << 10,
                                            [&] {
                                              RemoveSite(folder.Path(), store,
                                                         Win1251Text::FromListBytes("site1.ru"),
                                                         Win1251Text::FromListBytes("admin"));
                                            }),
            FileError::FromErrno(EFBIG, folder.File("sites.bak")).what());
  // Writing straight over `sites.bak` would have destroyed the previous copy by the time the limit
  // was hit.
  EXPECT_EQ(folder.Read("sites.bak"), "previous copy");
  EXPECT_EQ(folder.Read("sites.ini"), list);
  // The partly written file has to be removed on failure, or it would linger beside the list.
  EXPECT_FALSE(folder.Has("sites.bak.new"));
}

// Masks off the file type and keeps the permission, set-id and sticky bits. If stat fails, that is
// recorded and the zeroed structure gives 0.
mode_t PermissionsOf(const TempFolder& folder, const std::string& name) {
  struct stat info {};
  EXPECT_EQ(::stat(folder.File(name).c_str(), &info), 0) << name;
  return info.st_mode & 07777;
}

TEST_F(SiteListFile, CopiesAndNewListsKeepTheListsPermissions) {
  // The umask would let everyone read: the list's own bits decide, 0600 for a new list.
  const mode_t previous = ::umask(0);
  AppendSite(folder.Path(), store, Win1251Text::FromListBytes("a.ru"),
             Win1251Text::FromListBytes("u"), Win1251Text::FromListBytes("p"));
  // The cleared umask takes nothing away, so 0600 here must come from the mode the code asks for.
  EXPECT_EQ(PermissionsOf(folder, "sites.ini"), 0600u);
  AppendSite(folder.Path(), store, Win1251Text::FromListBytes("b.ru"),
             Win1251Text::FromListBytes("u"), Win1251Text::FromListBytes("p"));
  EXPECT_EQ(PermissionsOf(folder, "sites.bak"), 0600u);

  // List and copy get different bits on purpose: 0640 on both afterwards shows that a fresh copy
  // takes the list's mode, not the 0644 of the copy it replaces.
  ASSERT_EQ(::chmod(folder.File("sites.ini").c_str(), 0640), 0);
  ASSERT_EQ(::chmod(folder.File("sites.bak").c_str(), 0644), 0);
  RemoveSite(folder.Path(), store, Win1251Text::FromListBytes("a.ru"),
             Win1251Text::FromListBytes("admin"));
  EXPECT_EQ(PermissionsOf(folder, "sites.ini"), 0640u);
  EXPECT_EQ(PermissionsOf(folder, "sites.bak"), 0640u);
  ::umask(previous);
}

TEST_F(SiteListFile, BackupSiteListReplacesAnOlderCopyAndReportsWithoutThrowing) {
  folder.Write("sites.bak", "older");
  // A missing list is reported through the return value, not as a FileError, so a caller that
  // ignores the result will not notice that no copy was made.
  EXPECT_FALSE(BackupSiteList(folder.Path())) << "no list to copy";
  folder.Write("sites.ini", "current\r\n");
  EXPECT_TRUE(BackupSiteList(folder.Path()));
  EXPECT_EQ(folder.Read("sites.bak"), "current\r\n");
}

TEST_F(SiteListFile, FileErrorMessages) {
  // A denied folder, a missing folder on the path.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
  EXPECT_EQ(testing::ErrorAsUnprivileged([&] {
              AppendSite(folder.Path(), store, Win1251Text::FromListBytes("a.ru"),
                         Win1251Text::FromListBytes("u"), Win1251Text::FromListBytes("p"));
            }),
            "File access denied");
  EXPECT_FALSE(folder.Has("sites.ini"));
  try {
    FindSite(folder.Path() + "missing/", Win1251Text::FromListBytes("a.ru"),
             Win1251Text::FromListBytes("u"));
    FAIL() << "no error";
  } catch (const FileError& e) {
    // A missing folder on the way reads as 3 and a missing file in an existing folder as 2,
    // although the system reports ENOENT for both.
    EXPECT_EQ(e.Code(), 3);
    EXPECT_STREQ(e.what(), "Invalid filename");
  }
}

TEST(InOutError, MessagesByCodeAndErrno) {
  // A code without a text of its own, such as 32, falls back to its number.
  const std::pair<int, const char*> byCode[] = {
      {2, "File not found"},     {3, "Invalid filename"},          {4, "Too many open files"},
      {5, "File access denied"}, {100, "Read beyond end of file"}, {101, "Disk full"},
      {32, "I/O error 32"},
  };
  for (const auto& [code, message] : byCode) EXPECT_STREQ(FileError(code).what(), message);

  // Errno values are not codes, though the numbers overlap. On Linux EIO is 5 and ENETUNREACH is
  // 101, which as codes mean denied access and a full disk; they must come out as plain I/O errors
  // instead.
  const std::pair<int, const char*> byErrno[] = {
      {ENOENT, "File not found"},
      {EMFILE, "Too many open files"},
      {ENFILE, "Too many open files"},
      {EACCES, "File access denied"},
      {EPERM, "File access denied"},
      {EROFS, "File access denied"},
      {ENOSPC, "Disk full"},
      {EDQUOT, "Disk full"},
      {EIO, "I/O error 5"},
      {ENETUNREACH, "I/O error 101"},
      {EISDIR, "File access denied"},
      {ENAMETOOLONG, "Invalid filename"},
  };
  for (const auto& [err, message] : byErrno) {
    EXPECT_STREQ(FileError::FromErrno(err, "/").what(), message) << err;
  }
  // The message stays bare; the file it concerns travels beside it.
  EXPECT_EQ(FileError::FromErrno(ENOSPC, "/srv/Бэкапы/x.part").Path(), "/srv/Бэкапы/x.part");
  // The path is carried even for an errno that has no message of its own.
  EXPECT_EQ(FileError::FromErrno(EIO, "/srv/x").Path(), "/srv/x");
}

TEST(InOutError, ATooLongNameOrAFolderInPlaceOfTheFileReadAsTheirOwnCodes) {
  TempFolder folder;
  ::mkdir(folder.File("sites.ini").c_str(), 0700);
  // A name of 300 bytes is over the usual Linux limit of 255, giving ENAMETOOLONG and code 3; the
  // folder gives EISDIR and code 5.
  const struct {
    std::string path;
    int code;
  } cases[] = {
      {folder.File(std::string(300, 'n')), 3},
      {folder.File("sites.ini"), 5},
  };
  for (const auto& c : cases) {
    try {
      // Append mode matters for the folder: on Linux opening one for writing fails straight away,
      // while opening it for reading can succeed and fail at the first read.
      TextFile(c.path, "ab");
      FAIL() << c.path;
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), c.code) << e.what();
      EXPECT_EQ(e.Path(), c.path);
    }
  }
}

TEST(ResolvePassword, ColumnFirstThenTheStoreElseTheSiteFails) {
  MemoryPasswordStore store;
  store.entries[{"a.ru", "u"}] = "stored";
  // The store holds `stored` for this same account, so the result shows that the column takes
  // precedence.
  EXPECT_EQ(ResolvePassword(Record("a.ru", "u", "column"), store), Win1251Text("column"));
  EXPECT_EQ(ResolvePassword(Record("a.ru", "u", ""), store), Win1251Text("stored"));
  EXPECT_EQ(testing::FailureOf([&] { ResolvePassword(Record("a.ru", "other", ""), store); }),
            Win1251FromUtf8("Для сайта a.ru с логином other не сохранён пароль").Bytes());
  // With a blank login the message leaves out the part that names it.
  EXPECT_EQ(testing::FailureOf([&] { ResolvePassword(Record("b.ru", "", ""), store); }),
            Win1251FromUtf8("Для сайта b.ru не сохранён пароль").Bytes());
  store.refuse = true;
  // The store's own error must come through; saying that no password is saved would be untrue
  // while the store merely refuses to answer.
  EXPECT_EQ(testing::FailureOf([&] { ResolvePassword(Record("a.ru", "u", ""), store); }),
            "The store is locked");
}

}  // namespace
}  // namespace keepstow
