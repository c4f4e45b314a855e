/*
 * Answers the jobs' questions from one shared history reader, one question at a time under the
 * mutex. A HistoryError does not reach the caller: it becomes an empty list or false, the same
 * answer as for an archive the history does not know.
 */
#include "run/archive_witness.h"

#include "history/history_error.h"
#include "history/history_reader.h"

namespace keepstow {

ArchiveWitness::ArchiveWitness(const std::string& folder) {
  try {
    // When opening fails reader_ stays null; later questions see that and do not try again.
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

namespace keepstow {

bool ArchiveWitness::WasCopied(const std::string& fileName, const std::string& place) {
  const std::lock_guard lock(mutex_);
  if (!reader_) return false;
  try {
    return reader_->WasCopied(fileName, place);
  } catch (const history::HistoryError&) {
    // Unknown: copied again, which costs a transfer and never a copy.
    return false;
  }
}

}  // namespace keepstow
