#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sitelist/site_record.h"

namespace keepstow {

// Today's archive names of the whole list, worked out before any site is fetched.
struct ListArchiveNames {
  // The archive site names (ArchiveSiteName) written on more than one line: the archives of
  // those sites carry their login, so that each account of a shared server keeps its own.
  std::set<std::string> sharedAddresses;
  // What every archive name of each listed site starts with (ArchiveNamePrefix): the part files
  // a killed run left of them, of whatever day, are found by it.
  std::set<std::string> sitePrefixes;
};

// Raises SiteError, naming both lines, when two lines are one site (the same address, as
// archive names compare addresses, and the same login) or would write one archive name
// otherwise: two jobs must never write one file. A line whose address cannot name an archive
// is left to fail in its turn. records are the list's lines in file order.
ListArchiveNames ArchiveNamesOfList(const std::vector<SiteRecord>& records,
                                    const std::string& dateStamp);

// The archive site name of a line that can have one; none for a control character or an
// address the parser refuses (such a line fails in its own turn, with its own message).
std::optional<std::string> ArchiveSiteNameOf(const SiteRecord& record);

// The login that goes into the site's archive names: its own on a shared address, else none.
std::string ArchiveLogin(const SiteRecord& record, const std::set<std::string>& sharedAddresses);

}  // namespace keepstow
