/*
 * Turns the events of a run into Windows-1251 lines and hands them to the sink. A site's events go
 * through Timed, which puts the time in front, to Line, which either writes at once or keeps the
 * line in the site's block until SiteEnded sends the block out. What belongs to no block goes
 * through Warning or straight to the sink. Two mutexes serve the jobs' threads: one for the kept
 * lines and names, one for the sink. The sink and, in places, the time function run under the
 * sink's mutex, so neither may call back into this log.
 */
#include "run/run_log.h"

#include <utility>

#include "base/win1251.h"

namespace keepstow {

namespace {

// The log's texts, turned into its encoding once.
struct LogTexts {
  // Texts that open with a colon follow the time directly; the others are joined between values,
  // so the spaces at their ends matter.
  Win1251Text started = Win1251FromUtf8(":  Скачивание резервных копий начато");
  Win1251Text alreadySaved = Win1251FromUtf8(":  Уже есть резервная копия сайта ");
  Win1251Text connecting = Win1251FromUtf8(":  Подключение к сайту ");
  Win1251Text of = Win1251FromUtf8(" из ");
  Win1251Text connected = Win1251FromUtf8(":  Подключено");
  Win1251Text resuming = Win1251FromUtf8(":  Докачка архива сайта ");
  Win1251Text fromByte = Win1251FromUtf8(" с ");
  Win1251Text bytes = Win1251FromUtf8(" байт");
  Win1251Text restarting = Win1251FromUtf8(" невозможна, архив скачивается заново");
  Win1251Text received = Win1251FromUtf8(":  Резервная копия получена");
  Win1251Text saved = Win1251FromUtf8(":  Резервная копия сохранена");
  Win1251Text removed = Win1251FromUtf8(":  Удалена старая резервная копия ");
  Win1251Text failed = Win1251FromUtf8(":  Ошибка: сайт ");
  Win1251Text retry = Win1251FromUtf8(":  Повтор ");
  Win1251Text in = Win1251FromUtf8(" через ");
  Win1251Text seconds = Win1251FromUtf8(" с: ");
  Win1251Text finished = Win1251FromUtf8(":  Скачивание резервных копий завершено");
  Win1251Text stopped =
      Win1251FromUtf8(":  Скачивание резервных копий остановлено, не скачаны сайты: ");
};

// Built at the first call; the language makes that initialization happen once even when several
// jobs get here together.
const LogTexts& Texts() {
  static const LogTexts texts;
  return texts;
}

Win1251Text Position(const RunSite& run) {
  return "  (" + Win1251Text(run.site.line) + Texts().of + Win1251Text(run.listLength) + ")";
}

// The site as the user knows it: its address, with the login where the address is shared.
Win1251Text NameOf(const RunSite& run) {
  return run.site.Name();
}

}  // namespace

Win1251Text PlainPasswordWarning(const RunSite& run) {
  return Win1251FromUtf8("Внимание: сайт ") + NameOf(run) +
         Win1251FromUtf8(
             " не ответил по HTTPS, пароль передан без шифрования. Чтобы разрешить "
             "это и не видеть предупреждения, запишите адрес сайта как http://") +
         run.site.record.address;
}

// With n = 3 and N = 12 the result begins "3 из 12 - ". baseTitle has to be in Windows-1251
// already, since its bytes are joined on without conversion from UTF-8.
std::string ProgressTitle(int n, int N, const std::string& baseTitle) {
  return (Win1251Text(n) + Texts().of + Win1251Text(N) + " - " +
          Win1251Text::FromListBytes(baseTitle))
      .Bytes();
}

RunLog::RunLog(Sink sink, std::function<Win1251Text()> timeText, Options options)
    : sink_(std::move(sink)), timeText_(std::move(timeText)), options_(options) {}

// With sitesAsBlocks the line only joins its site's block, keyed by the list line, and SiteEnded
// has to follow: RunFinished does not send out blocks left behind.
void RunLog::Line(const RunSite& site, const Win1251Text& line) {
  if (options_.sitesAsBlocks) {
    const std::lock_guard lock(mutex_);
    blocks_[site.site.line].push_back(line);
    return;
  }
  const std::lock_guard lock(sinkMutex_);
  sink_(line.Bytes());
}

// Goes out at once even when sites are kept as blocks. The time is taken under the lock, so lines
// written this way carry their times in the order they reach the sink.
void RunLog::Warning(const Win1251Text& text) {
  const std::lock_guard lock(sinkMutex_);
  sink_((timeText_() + ":  " + text).Bytes());
}

// The time is that of the event, not of the block's output, so a block may show earlier times than
// lines already written. No lock is held around timeText_, so it must bear calls from several
// threads at once.
void RunLog::Timed(const RunSite& site, const Win1251Text& text) {
  Line(site, timeText_() + text);
}

void RunLog::RunStarted(int) {
  const std::lock_guard lock(sinkMutex_);
  sink_((timeText_() + Texts().started).Bytes());
}

// An empty line without a time, which sets the site's lines apart from what came before.
void RunLog::SiteStarted(const RunSite& site) {
  Line(site, Win1251Text());
}

void RunLog::SiteSkipped(const RunSite& site, const SiteArchive&) {
  Timed(site, Texts().alreadySaved + NameOf(site) + Position(site));
}

void RunLog::SiteConnecting(const RunSite& site) {
  Timed(site, Texts().connecting + NameOf(site) + Position(site));
}

void RunLog::SitePlainPassword(const RunSite& site) {
  Timed(site, ":  " + PlainPasswordWarning(site));
}

void RunLog::SiteConnected(const RunSite& site) {
  Timed(site, Texts().connected);
}

void RunLog::ArchiveResuming(const RunSite& site, std::uint64_t from) {
  Timed(site,
        Texts().resuming + NameOf(site) + Texts().fromByte + Win1251Text(from) + Texts().bytes);
}

void RunLog::ArchiveRestarting(const RunSite& site) {
  Timed(site, Texts().resuming + NameOf(site) + Texts().restarting);
}

// One event, two lines: BackupSite reports it after the archive's commit, so both are true by
// then.
void RunLog::SiteSaved(const RunSite& site, const SiteArchive&) {
  Timed(site, Texts().received);
  Timed(site, Texts().saved);
}

void RunLog::SiteShrunk(const RunSite& site, const Win1251Text& warning) {
  Timed(site, ":  " + warning);
}

void RunLog::SiteWarning(const RunSite& site, const Win1251Text& warning) {
  Timed(site, ":  " + warning);
}

void RunLog::OldArchiveRemoved(const RunSite& site, const std::string& fileName) {
  Timed(site, Texts().removed + Win1251ForDisplay(fileName));
}

// Without failureLines the error is dropped here, and showing it is left to another listener.
void RunLog::SiteFailed(const RunSite& site, const std::string& message,
                        const std::exception_ptr&) {
  if (options_.failureLines) {
    Timed(site, Texts().failed + NameOf(site) + ": " + Win1251Text::FromListBytes(message));
  }
}

void RunLog::SiteRetrying(const RunSite& site, const SiteRetry& retry) {
  // One line, however many the failure's text has ("Socket Error # 10061\r\n...").
  std::string message;
  for (std::size_t at = 0; at < retry.message.size(); ++at) {
    // "a\r\nb" becomes "a b": the pair gives one space and the extra step skips its second half.
    // At the last character compare has a single byte to look at, which cannot equal the pair, so
    // nothing past the end is read.
    if (retry.message.compare(at, 2, "\r\n") == 0) {
      message += ' ';
      ++at;
    } else {
      message += retry.message[at];
    }
  }
  Timed(site, Texts().retry + Win1251Text(retry.number) + Texts().of + Win1251Text(retry.of) +
                  Texts().in + Win1251Text(static_cast<int>(retry.wait.count())) + Texts().seconds +
                  Win1251Text::FromListBytes(message));
}

void RunLog::SiteEnded(const RunSite& site) noexcept {
  if (!options_.sitesAsBlocks) return;
  std::vector<Win1251Text> block;
  {
    // The block is taken out under mutex_ and written after its release, so a slow sink does not
    // keep other jobs from adding lines.
    const std::lock_guard lock(mutex_);
    const auto found = blocks_.find(site.site.line);
    if (found == blocks_.end()) return;
    block = std::move(found->second);
    blocks_.erase(found);
  }
  // A sink that fails has said so through its own means (the console's lost output).
  try {
    // Held for the whole block, not line by line, so that no warning or other block lands in the
    // middle of it.
    const std::lock_guard lock(sinkMutex_);
    for (const Win1251Text& line : block) sink_(line.Bytes());
  } catch (...) {
  }
}

// A copy ends after its site's block went out: its line goes out alone, naming the site.
void RunLog::RemoteCopyMade(const RunSite& site, const RemoteCopy& copy,
                            const Win1251Text& checkedBy) {
  // Warning adds the time and the colon, so the text here starts with its own first word.
  Warning(Win1251FromUtf8("Копия архива ") + Win1251ForDisplay(copy.fileName) +
          Win1251FromUtf8(" сайта ") + NameOf(site) + Win1251FromUtf8(" сохранена в ") +
          copy.place + Win1251FromUtf8(" и проверена (") + checkedBy + Win1251FromUtf8(")"));
}

void RunLog::RemoteCopyFailed(const RunSite& site, const RemoteCopy&, const Win1251Text& failure) {
  if (options_.failureLines) {
    Warning(Win1251FromUtf8("Ошибка: сайт ") + NameOf(site) + ": " + failure);
  }
}

void RunLog::RemoteArchiveRemoved(const RunSite&, const RemoteCopy& copy) {
  Warning(Win1251FromUtf8("Удалена старая копия ") + Win1251ForDisplay(copy.fileName) +
          Win1251FromUtf8(" в ") + copy.place);
}

void RunLog::RemoteCopyWarning(const RunSite&, const Win1251Text& warning) {
  Warning(warning);
}

void RunLog::SiteNotStarted(const RunSite& site) noexcept {
  try {
    const std::lock_guard lock(mutex_);
    // The map sorts by list line, so the names come out in list order whatever order the calls
    // had; a second call for the same line changes nothing.
    notStarted_.emplace(site.site.line, NameOf(site));
  } catch (...) {
    // Out of memory: the stop is still told, naming fewer sites.
  }
}

// Three endings: a stop names the sites not fetched, and writes nothing if there are none; a run
// that was halted or never started writes nothing; a completed one gets the closing line, even
// with failed sites in it.
void RunLog::RunFinished(const RunTally& tally) {
  if (tally.Stopped) {
    const std::lock_guard lock(mutex_);
    if (notStarted_.empty()) return;
    Win1251Text names;
    for (const auto& [line, name] : notStarted_) {
      if (!names.Empty()) names += ", ";
      names += name;
    }
    // The one place that holds both mutexes, mutex_ first. Code that takes them in the opposite
    // order could deadlock with it.
    const std::lock_guard sinkLock(sinkMutex_);
    sink_("");
    sink_((timeText_() + Texts().stopped + names).Bytes());
    return;
  }
  if (!tally.Completed()) return;
  const std::lock_guard lock(sinkMutex_);
  // The empty line and the closing one go out under the same lock, so nothing can come between
  // them.
  sink_("");
  sink_((timeText_() + Texts().finished).Bytes());
}

}  // namespace keepstow
