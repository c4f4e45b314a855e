/*
 * Turns the lines of sites.ini into parsed sites that carry their own archive naming.
 * ListedSitesOf parses every line and counts the lines of each archive site name, then a second
 * pass picks the stems. A refused address stays in the result with its reason and without
 * archives, and the later functions skip it. RefuseRepeatedSites and ArchiveStemsOf work only from
 * those stored stems, so they need the finished list.
 */
#include "folder/listed_site.h"

#include <map>
#include <utility>

#include "base/ascii_text.h"
#include "base/errors.h"
#include "base/win1251.h"
#include "folder/archive_file.h"
#include "folder/archive_names.h"
#include "sitelist/site_list_file.h"

namespace keepstow {

namespace {

Win1251Text Lines(int first, int second) {
  return Win1251FromUtf8("в строках ") + Win1251Text(first) + Win1251FromUtf8(" и ") +
         Win1251Text(second) + Win1251FromUtf8(" файла sites.ini");
}

// Parses the line's address. A control byte is refused before the parser sees it: such a name
// would be cut short or mangled on the way to the file system, and a cut name could stand for
// a backup that was never made.
void ParseAddress(ListedSite& site) {
  // The line keeps its place in the list with address unset; only refusal tells why.
  if (HoldsByteBelowSpace(site.record.address.Bytes())) {
    site.refusal = Win1251FromUtf8("Адрес сайта в строке ") + Win1251Text(site.line) +
                   Win1251FromUtf8(" файла sites.ini содержит управляющие символы");
    return;
  }
  try {
    site.address = ParseSiteAddress(site.record.address.Bytes());
  } catch (const KeepstowError& refused) {
    site.refusal = refused.Message();
  }
}

}  // namespace

std::string ArchiveNaming::FileName(std::chrono::sys_days day, bool loginForm) const {
  return (loginForm ? loginStem : stem) + DateStamp(day) + std::string(kArchiveEnd);
}

std::optional<std::chrono::sys_days> ArchiveNaming::DayOf(std::string_view fileName) const {
  // The exact length keeps the two forms apart. With stem "backup_x_" a name has 9 + 10 + 7 = 26
  // bytes, with loginStem "backup_x_bob_" it has 30, so a login-form name that also starts with
  // the plain stem is not read as a plain one.
  for (const std::string* form : {&stem, &loginStem}) {
    if (fileName.size() == form->size() + kDateStampSize + kArchiveEnd.size() &&
        fileName.starts_with(*form) && fileName.ends_with(kArchiveEnd)) {
      return DayOfDateStamp(fileName.substr(form->size(), kDateStampSize));
    }
  }
  return std::nullopt;
}

Win1251Text ListedSite::Name() const {
  if (!sharedAddress) return record.address;
  return record.address + " (" + record.login + ")";
}

std::vector<ListedSite> ListedSitesOf(std::vector<SiteRecord> records) {
  std::vector<ListedSite> sites;
  sites.reserve(records.size());
  std::map<std::string, int> linesOfSiteName;
  for (std::size_t i = 0; i < records.size(); ++i) {
    ListedSite& site = sites.emplace_back();
    // Every record gets an entry, even one with an empty or refused address, so the position plus
    // one stays the line number used in messages.
    site.line = static_cast<int>(i) + 1;
    site.record = std::move(records[i]);
    ParseAddress(site);
    // Counted by archive site name and not by the text as written, so two spellings that give one
    // archive name count as the same address.
    if (site.address) ++linesOfSiteName[ArchiveSiteName(*site.address)];
  }
  // A separate pass, because whether an address is shared is known only after the last line has
  // been counted.
  for (ListedSite& site : sites) {
    if (!site.address) continue;
    site.sharedAddress = linesOfSiteName[ArchiveSiteName(*site.address)] > 1;
    ArchiveNaming naming;
    naming.loginStem = ArchiveStem(*site.address, site.record.login);
    // For one line of x with login bob the stems differ: plain and with the login. For two lines
    // of x both stems hold the login, and the plain form is no longer used for either.
    naming.stem = site.sharedAddress ? naming.loginStem : ArchiveStem(*site.address, {});
    site.archives = std::move(naming);
  }
  return sites;
}

std::vector<ListedSite> ReadListedSites(const std::string& folder) {
  std::vector<SiteRecord> records;
  // A missing list gives no sites instead of an error.
  if (!FileExists(SiteListPath(folder))) return {};
  SiteRecordReader reader = ReadSiteRecords(folder);
  while (std::optional<SiteRecord> record = reader.Next()) records.push_back(std::move(*record));
  return ListedSitesOf(std::move(records));
}

void RefuseRepeatedSites(const std::vector<ListedSite>& sites, std::chrono::sys_days today) {
  // Holds pointers into sites, which stays unchanged for the whole loop. The key is stem, which
  // already includes the login on a shared address, so bob and ann on one address do not collide.
  std::map<std::string, const ListedSite*> siteOfStem;
  for (const ListedSite& site : sites) {
    if (!site.archives) continue;
    const auto [earlier, first] = siteOfStem.emplace(site.archives->stem, &site);
    if (first) continue;
    const ListedSite& other = *earlier->second;
    if (other.record.login == site.record.login) {
      throw SiteError(Win1251FromUtf8("Сайт ") + site.record.address +
                      Win1251FromUtf8(" с логином ") + site.record.login +
                      Win1251FromUtf8(" записан дважды: ") + Lines(other.line, site.line));
    }
    // today serves only to show a full file name in the message; the comparison itself does not
    // depend on the day.
    throw SiteError(Win1251FromUtf8("У сайтов ") + Lines(other.line, site.line) +
                    Win1251FromUtf8(" было бы одно имя архива: ") +
                    Win1251ForDisplay(site.archives->FileName(today)));
  }
}

std::set<std::string> ArchiveStemsOf(const std::vector<ListedSite>& sites) {
  std::set<std::string> stems;
  for (const ListedSite& site : sites) {
    if (!site.archives) continue;
    for (const std::string& stem : {site.archives->stem, site.archives->loginStem}) {
      // The set merges the two equal stems of a shared address into one.
      if (ArchiveFile::IsPlainFileName(stem)) stems.insert(stem);
    }
  }
  return stems;
}

}  // namespace keepstow
