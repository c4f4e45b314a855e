#include "run/archive_witness.h"

#include "history/history_error.h"
#include "history/history_reader.h"

namespace keepstow {

ArchiveWitness::ArchiveWitness(const std::string& folder) {
  try {
    reader_ = std::make_unique<history::HistoryReader>(folder);
  } catch (const history::HistoryError&) {
  }
}

ArchiveWitness::~ArchiveWitness() = default;

std::vector<history::SiteRun> ArchiveWitness::RunsNaming(const std::string& fileName) {
  const std::lock_guard lock(mutex_);
  if (!reader_) return {};
  try {
    return reader_->RunsNaming(fileName);
  } catch (const history::HistoryError&) {
    return {};
  }
}

}  // namespace keepstow
