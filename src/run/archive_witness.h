#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "history/site_run.h"

namespace keepstow {

namespace history {
class HistoryReader;
}

// The history's word on the archives of the folder, for the jobs of one run: who saved an
// archive, and with what size. Opened once, asked from any job. A history that cannot be read
// knows nothing (the recorder warns of it): archives then count as saved before there was one.
class ArchiveWitness {
 public:
  explicit ArchiveWitness(const std::string& folder);
  ~ArchiveWitness();
  ArchiveWitness(const ArchiveWitness&) = delete;
  ArchiveWitness& operator=(const ArchiveWitness&) = delete;

  // The history's entries naming that archive file, of any site, newest first.
  std::vector<history::SiteRun> RunsNaming(const std::string& fileName);
  // Whether the history records a checked copy of that archive in the place (UTF-8, as shown).
  bool WasCopied(const std::string& fileName, const std::string& place);

 private:
  std::mutex mutex_;
  std::unique_ptr<history::HistoryReader> reader_;
};

}  // namespace keepstow
