#include "run/archive_download.h"

#include <utility>

#include "base/errors.h"
#include "base/win1251.h"
#include "http/http_text.h"

namespace keepstow {

ArchiveDownload::ArchiveDownload(const std::string& folder, const std::string& fileName,
                                 Win1251Text siteName)
    : siteName_(std::move(siteName)), file_(folder, fileName), sink_(file_, siteName_) {}

void ArchiveDownload::TakeWhole(const ResponseHead& head) {
  validator_ = ResumeValidator(head);
  total_ = CountedBodyLength(head);
}

void ArchiveDownload::TakeRest(const ResponseHead& head, const RestRequest& rest) const {
  const std::optional<std::string_view> value = head.Header("Content-Range");
  const std::optional<ContentRange> range = value ? ParseContentRange(*value) : std::nullopt;
  const auto coding = head.Header("Content-Encoding");
  const std::optional<unsigned long long> length = CountedBodyLength(head);
  const bool right = range && range->first == rest.from && range->last + 1 == range->total &&
                     (!total_ || *total_ == range->total) &&
                     (!length || *length == range->last - range->first + 1) &&
                     (!coding || SameText(Trim(*coding), "identity"));
  if (right) return;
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
