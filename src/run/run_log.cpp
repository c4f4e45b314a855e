#include "run/run_log.h"

#include <utility>

#include "base/win1251.h"

namespace keepstow {

namespace {

// The log's texts, turned into its encoding once.
struct LogTexts {
  std::string started = Win1251FromUtf8(":  Скачивание резервных копий начато");
  std::string alreadySaved = Win1251FromUtf8(":  Уже есть резервная копия сайта ");
  std::string connecting = Win1251FromUtf8(":  Подключение к сайту ");
  std::string of = Win1251FromUtf8(" из ");
  std::string connected = Win1251FromUtf8(":  Подключено");
  std::string received = Win1251FromUtf8(":  Резервная копия получена");
  std::string saved = Win1251FromUtf8(":  Резервная копия сохранена");
  std::string removed = Win1251FromUtf8(":  Удалена старая резервная копия ");
  std::string failed = Win1251FromUtf8(":  Ошибка: сайт ");
  std::string finished = Win1251FromUtf8(":  Скачивание резервных копий завершено");
};

const LogTexts& Texts() {
  static const LogTexts texts;
  return texts;
}

std::string Position(const RunSite& site) {
  return "  (" + std::to_string(site.n) + Texts().of + std::to_string(site.N) + ")";
}

// Once per site, when its panel had no TLS to offer: the user decides whether that is fine.
std::string PlainHttpWarning(const std::string& URL) {
  return Win1251FromUtf8("Внимание: сайт ") + URL +
         Win1251FromUtf8(
             " не ответил по HTTPS, пароль передан без шифрования. Чтобы разрешить "
             "это и не видеть предупреждения, запишите адрес сайта как http://") +
         URL;
}

}  // namespace

std::string ProgressTitle(int n, int N, const std::string& baseTitle) {
  return std::to_string(n) + Texts().of + std::to_string(N) + " - " + baseTitle;
}

RunLog::RunLog(Sink sink, std::function<std::string()> timeText, Options options)
    : sink_(std::move(sink)), timeText_(std::move(timeText)), options_(options) {}

void RunLog::Line(const RunSite& site, const std::string& line) {
  if (options_.sitesAsBlocks) {
    const std::lock_guard lock(mutex_);
    blocks_[site.n].push_back(line);
    return;
  }
  const std::lock_guard lock(sinkMutex_);
  sink_(line);
}

void RunLog::Warning(const std::string& text) {
  const std::lock_guard lock(sinkMutex_);
  sink_(timeText_() + ":  " + text);
}

void RunLog::Timed(const RunSite& site, const std::string& text) {
  Line(site, timeText_() + text);
}

void RunLog::RunStarted(int) {
  const std::lock_guard lock(sinkMutex_);
  sink_(timeText_() + Texts().started);
}

void RunLog::SiteStarted(const RunSite& site) {
  Line(site, "");
}

void RunLog::SiteSkipped(const RunSite& site, const SiteArchive&) {
  Timed(site, Texts().alreadySaved + site.URL + Position(site));
}

void RunLog::SiteConnecting(const RunSite& site) {
  Timed(site, Texts().connecting + site.URL + Position(site));
}

void RunLog::SiteConnected(const RunSite& site, bool plainAfterTlsTry) {
  Timed(site, Texts().connected);
  if (plainAfterTlsTry) Timed(site, ":  " + PlainHttpWarning(site.URL));
}

void RunLog::SiteSaved(const RunSite& site, const SiteArchive&) {
  Timed(site, Texts().received);
  Timed(site, Texts().saved);
}

void RunLog::SiteShrunk(const RunSite& site, const std::string& warning) {
  Timed(site, ":  " + warning);
}

void RunLog::SiteWarning(const RunSite& site, const std::string& warning) {
  Timed(site, ":  " + warning);
}

void RunLog::OldArchiveRemoved(const RunSite& site, const std::string& loggedName) {
  Timed(site, Texts().removed + loggedName);
}

void RunLog::SiteFailed(const RunSite& site, const std::string& message,
                        const std::exception_ptr&) {
  if (options_.failureLines) Timed(site, Texts().failed + site.URL + ": " + message);
}

void RunLog::SiteEnded(const RunSite& site) noexcept {
  if (!options_.sitesAsBlocks) return;
  std::vector<std::string> block;
  {
    const std::lock_guard lock(mutex_);
    const auto found = blocks_.find(site.n);
    if (found == blocks_.end()) return;
    block = std::move(found->second);
    blocks_.erase(found);
  }
  // A sink that fails has said so through its own means (the console's lost output).
  try {
    const std::lock_guard lock(sinkMutex_);
    for (const std::string& line : block) sink_(line);
  } catch (...) {
  }
}

void RunLog::RunFinished(const RunTally& tally) {
  if (!tally.Completed()) return;
  const std::lock_guard lock(sinkMutex_);
  sink_("");
  sink_(timeText_() + Texts().finished);
}

}  // namespace keepstow
