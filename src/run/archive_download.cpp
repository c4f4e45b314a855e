#include "run/archive_download.h"

#include <utility>

#include "base/errors.h"
#include "base/win1251.h"
#include "http/http_text.h"

namespace keepstow {

namespace {

// Whether a 206 with that Content-Range brings the bytes from `from` to the end of the archive,
// of the length first announced (when it was), as the bytes are on the disk.
bool BringsRest(const ResponseHead& head, std::string_view contentRange, std::uint64_t from,
                std::optional<std::uint64_t> total) {
  const std::optional<ContentRange> range = ParseContentRange(contentRange);
  if (!range) return false;
  if (range->first != from || range->last + 1 != range->total) return false;
  if (total && *total != range->total) return false;
  if (const auto length = CountedBodyLength(head); length && *length != range->total - from) {
    return false;
  }
  const auto coding = head.Header("Content-Encoding");
  return !coding || SameText(Trim(*coding), "identity");
}

}  // namespace

ArchiveDownload::ArchiveDownload(const std::string& folder, const std::string& fileName,
                                 Win1251Text siteName)
    : siteName_(std::move(siteName)), file_(folder, fileName), sink_(file_, siteName_) {}

void ArchiveDownload::TakeWhole(const ResponseHead& head) {
  validator_ = ResumeValidator(head);
  total_ = CountedBodyLength(head);
}

void ArchiveDownload::TakeRest(const ResponseHead& head, const RestRequest& rest) const {
  const std::optional<std::string_view> value = head.Header("Content-Range");
  if (value && BringsRest(head, *value, rest.from, total_)) return;
  // The bytes that came would be patched in at the wrong place, or are of another archive.
  throw SiteError(Win1251FromUtf8("Сайт ") + siteName_ +
                  Win1251FromUtf8(" прислал на докачку архива не ту часть (Content-Range: ") +
                  (value ? VisibleText(*value) : Win1251FromUtf8("нет")) +
                  Win1251FromUtf8("), ничего не сохранено"));
}

std::optional<RestRequest> ArchiveDownload::Rest() const {
  if (!validator_ || sink_.Size() == 0) return std::nullopt;
  // Everything that came went to the sink whole: the rest starts right after it.
  return RestRequest{sink_.Size(), *validator_};
}

}  // namespace keepstow
