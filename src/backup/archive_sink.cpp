/*
 * Puts each piece of a download through the gzip check before the part file, and turns a bad
 * verdict into an error naming the site. The archive gets its final name only once Commit has
 * found the stream complete.
 */
#include "backup/archive_sink.h"

#include "sitelist/errors.h"
#include "sitelist/win1251.h"

namespace keepstow {

void CheckedArchiveSink::Write(const char* data, std::size_t size) {
  if (!check_.Feed(reinterpret_cast<const unsigned char*>(data), size)) Fail(check_.Finish());
  file_.Write(data, size);
}

void CheckedArchiveSink::Commit() {
  const GzipCheck::Verdict verdict = check_.Finish();
  if (verdict != GzipCheck::Verdict::Complete) Fail(verdict);
  file_.Commit();
}

void CheckedArchiveSink::Fail(GzipCheck::Verdict verdict) const {
  // Only a body that is not gzip at all points to the login; other verdicts mean a cut or damaged
  // archive.
  if (verdict == GzipCheck::Verdict::NotGzip) {
    throw KeepstowError(Win1251FromUtf8("Сайт ") + URL_ +
                        Win1251FromUtf8(" прислал не архив tar.gz: проверьте логин и пароль"));
  }
  throw KeepstowError(Win1251FromUtf8("Архив сайта ") + URL_ +
                      Win1251FromUtf8(" получен не полностью или повреждён"));
}

}  // namespace keepstow
