#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/win1251_text.h"
#include "folder/archive_file.h"
#include "folder/archive_sink.h"
#include "http/byte_range.h"
#include "http/http_response_reader.h"

namespace keepstow {

// A site's archive on its way into the folder: the part file and the checks running over its
// bytes. When a transfer is cut, it is kept for the site's next try, which asks the panel for
// the rest alone: the checks go on from where they stood, and nothing on the disk is read
// again. Destroyed without being committed, its part file goes.
class ArchiveDownload {
 public:
  // siteName: the site as its messages name it.
  ArchiveDownload(const std::string& folder, const std::string& fileName, Win1251Text siteName);
  ArchiveDownload(const ArchiveDownload&) = delete;
  ArchiveDownload& operator=(const ArchiveDownload&) = delete;

  CheckedArchiveSink& Sink() { return sink_; }
  std::string FileName() const { return file_.FileName(); }
  const std::string& PartPath() const { return file_.PartPath(); }

  // The head of an answer with the whole archive: what it says of asking for a rest later.
  void TakeWhole(const ResponseHead& head);
  // The head of a 206 to the request for rest: raises the site's error unless it brings
  // exactly that rest of the same archive.
  void TakeRest(const ResponseHead& head, const RestRequest& rest) const;
  // What to ask the panel for once the transfer was cut: none when nothing came yet or the
  // panel gave no way to ask for a part of this archive.
  std::optional<RestRequest> Rest() const;

 private:
  Win1251Text siteName_;
  ArchiveFile file_;
  CheckedArchiveSink sink_;
  std::optional<std::string> validator_;
  std::optional<std::uint64_t> total_;  // the whole archive's length, when announced
};

}  // namespace keepstow
