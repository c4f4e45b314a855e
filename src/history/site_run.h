#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "history/outcome.h"

namespace keepstow::history {

// One site's entry of one run, as read back from the history. Texts are UTF-8.
struct SiteRun {
  std::int64_t id = 0;  // grows with every entry: the newest has the largest
  std::int64_t runId = 0;
  std::string address;
  std::string login;
  std::chrono::sys_days day{};  // the local day the site's turn started, as stored
  std::chrono::sys_seconds start{};
  std::chrono::sys_seconds end{};
  Outcome outcome = Outcome::kFailed;
  std::string archiveName;            // the archive saved or found; empty when it failed
  std::optional<std::uint64_t> size;  // none when the entry names no size
  std::string sha256Hex;
  std::string message;       // why it failed; empty otherwise
  std::string warning;       // the run's warning lines about the site, joined by "\n"; or empty
  std::string program;       // which program ran it ("keepstow-run", "keepstow")
  std::optional<int> tries;  // the tries made at the site; none in entries older than the count
};

}  // namespace keepstow::history
