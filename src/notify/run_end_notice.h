#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace keepstow {

// What the end of a run tells the user when something needs a look: the counts, which sites
// failed and why, why the run failed as a whole if it did, whether the log has warnings, and
// which listed sites have no recent archive. Texts are UTF-8; sites are named as the user sees
// them (with the login where two accounts share an address).
struct RunEndNotice {
  struct FailedSite {
    std::string name;
    std::string message;  // on one line
  };
  int saved = 0;
  int alreadyThere = 0;
  std::vector<FailedSite> failed;
  // The run could not go through its sites (the folder busy, the list refused...): why.
  std::optional<std::string> runFailure;
  bool warningShown = false;
  std::vector<std::string> staleSites;  // names
  int staleDays = 2;                    // the age beyond which a site counts as stale
  // Why the backups' state cannot be vouched for (the history unreadable or incomplete).
  std::optional<std::string> unknownState;
};

// A failure of a site or of the run, a warning, a stale site or a state nobody can vouch for:
// the only runs that tell anyone.
bool SomethingWrong(const RunEndNotice& notice);

// The notice as a title line and the lines below it. mostNames: how many failed sites (one
// line each) and stale sites (on one line) are named before "и ещё N"; a desktop notification
// has room for a few, a mail for all.
struct NoticeText {
  std::string summary;
  std::string body;  // lines ended by "\n"
};
NoticeText NoticeTextOf(const RunEndNotice& notice,
                        std::size_t mostNames = std::numeric_limits<std::size_t>::max());

}  // namespace keepstow
