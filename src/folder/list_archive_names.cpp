/*
 * Works out which sites need a login in their archive names, and refuses a list in which two lines
 * would write one archive. ArchiveNamesOfList first counts the lines of each archive site name,
 * then builds each line's file name from those counts. ArchiveLogin takes the finished set of
 * shared names, so it gives the same answer for a record after the list has been judged.
 */
#include "folder/list_archive_names.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "folder/archive_file.h"
#include "folder/archive_names.h"
#include "site/site_address.h"
#include "base/ascii_text.h"
#include "base/errors.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

Win1251Text Lines(std::size_t first, std::size_t second) {
  return Win1251FromUtf8("в строках ") + Win1251Text(first + 1) + Win1251FromUtf8(" и ") +
         Win1251Text(second + 1) + Win1251FromUtf8(" файла sites.ini");
}

}  // namespace

std::optional<std::string> ArchiveSiteNameOf(const SiteRecord& record) {
  if (HoldsByteBelowSpace(record.URL)) return std::nullopt;
  try {
    return ArchiveSiteName(record.URL);
  } catch (const KeepstowError&) {
    return std::nullopt;
  }
}

ListArchiveNames ArchiveNamesOfList(const std::vector<SiteRecord>& records,
                                    const std::string& dateStamp) {
  // Runs parallel to records: an unusable line still gets an empty entry, so index i means the
  // same line in both.
  std::vector<std::optional<std::string>> siteNames;
  std::map<std::string, int> lineCount;
  for (const SiteRecord& record : records) {
    siteNames.push_back(ArchiveSiteNameOf(record));
    if (siteNames.back()) ++lineCount[*siteNames.back()];
  }
  ListArchiveNames names;
  // Counting has to end before any name is built, since the first line of a shared address must
  // already carry its login.
  for (const auto& [name, count] : lineCount) {
    if (count > 1) names.sharedAddresses.insert(name);
  }

  std::map<std::string, std::size_t> lineOfName;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!siteNames[i]) continue;
    const SiteRecord& record = records[i];
    const std::string login = ArchiveLogin(record, names.sharedAddresses);
    std::string fileName = BackupFileName(record.URL, dateStamp, login);
    const auto [earlier, first] = lineOfName.emplace(fileName, i);
    // The name is taken by an earlier line. Site x shared with login a, and another site x_a
    // without a login, both give "backup_x_a_<date>.tar.gz"; neither the site names nor the reason
    // match a repeated line, so they get the second message.
    if (!first) {
      const std::size_t other = earlier->second;
      if (siteNames[other] == siteNames[i] && records[other].Login == record.Login) {
        throw SiteError(Win1251FromUtf8("Сайт ") + Win1251Text::FromListBytes(record.URL) +
                        Win1251FromUtf8(" с логином ") + Win1251Text::FromListBytes(record.Login) +
                        Win1251FromUtf8(" записан дважды: ") + Lines(other, i));
      }
      throw SiteError(Win1251FromUtf8("У сайтов ") + Lines(other, i) +
                      Win1251FromUtf8(" было бы одно имя архива: backup_") +
                      Win1251Text::FromListBytes(*siteNames[i] +
                                                 (login.empty() ? "" : "_" + login) + "_" +
                                                 dateStamp + ".tar.gz"));
    }
    std::string prefix = ArchiveNamePrefix(record.URL, login);
    if (ArchiveFile::IsPlainFileName(prefix)) names.sitePrefixes.insert(std::move(prefix));
  }
  return names;
}

std::string ArchiveLogin(const SiteRecord& record, const std::set<std::string>& sharedAddresses) {
  const std::optional<std::string> name = ArchiveSiteNameOf(record);
  if (!name || !sharedAddresses.contains(*name)) return {};
  return record.Login;
}

}  // namespace keepstow
