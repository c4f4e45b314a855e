#include "app/window/window_run.h"

#include <QMetaObject>
#include <future>
#include <mutex>
#include <utility>

#include "base/errors.h"
#include "run/history_recorder.h"
#include "run/run_events_fan_out.h"
#include "run/run_log.h"

namespace keepstow {

namespace {

// The window is asked to redraw the progress line at most four times a second.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

template <typename Work>
void OnThreadOf(QObject* window, Work work) {
  QMetaObject::invokeMethod(window, std::move(work), Qt::QueuedConnection);
}

}  // namespace

// The run's events as the window shows them: log lines as they come, the title of the site
// under way, its progress a few times a second, and the failures for the box at the end.
class WindowRun::Events : public RunEvents {
 public:
  Events(QObject* window, const WindowRunView& view, std::function<Win1251Text()> timeText,
         const std::string& folder)
      : window_(window),
        view_(view),
        log_(
            [this](const std::string& line) {
              OnThreadOf(window_, [v = view_, line] { v.logLine(line); });
            },
            std::move(timeText), RunLog::Options{.sitesAsBlocks = false, .failureLines = true}),
        history_(folder, "keepstow", [this](const Win1251Text& warning) { log_.Warning(warning); }),
        all_{&own_, &log_, &history_} {
    own_.events = this;
  }

  RunEvents& All() { return all_; }
  std::vector<FailedSite> TakeFailures() {
    const std::lock_guard lock(mutex_);
    return std::move(failures_);
  }

 private:
  // What the window does beyond the log.
  struct Own : RunEvents {
    Events* events = nullptr;
    void RunStarted(int siteCount) override {
      events->Post([siteCount](const WindowRunView& v) { v.started(siteCount); });
    }
    void SiteStarted(const RunSite& run) override {
      events->Post([n = run.site.line](const WindowRunView& v) { v.siteStarted(n); });
    }
    void SiteConnecting(const RunSite& run) override {
      events->Post([n = run.site.line, N = run.listLength](const WindowRunView& v) {
        v.siteConnecting(n, N);
      });
    }
    void ArchiveStarting(const RunSite& run, const std::string&) override {
      events->StartArchive(run.site.Name().Bytes());
    }
    void BodyStarting(int, std::optional<std::uint64_t> length) override {
      events->StartBody(length);
    }
    void Received(int, std::size_t bytes) override { events->Receive(bytes); }
    void SiteFailed(const RunSite& run, const std::string& message,
                    const std::exception_ptr&) override {
      const std::lock_guard lock(events->mutex_);
      events->failures_.push_back(FailedSite{run.site.Name(), message});
    }
    // A copy that could not be made is a failure of the run, told in the box at its end.
    void RemoteCopyFailed(const RunSite& run, const RemoteCopy&,
                          const Win1251Text& failure) override {
      const std::lock_guard lock(events->mutex_);
      events->failures_.push_back(FailedSite{run.site.Name(), failure.Bytes()});
    }
    void SiteEnded(const RunSite&) noexcept override {
      events->archive_.reset();
      events->Post([](const WindowRunView& v) { v.progress(std::nullopt); });
    }
  };

  template <typename Show>
  void Post(Show show) {
    OnThreadOf(window_, [v = view_, show = std::move(show)] { show(v); });
  }

  // Progress comes from the one job of the window's run only.
  // Requested: a big site may keep the panel packing for minutes before its first byte.
  void StartArchive(const std::string& URL) {
    site_ = URL;
    archive_ = ArchiveProgress{site_, nullptr, std::nullopt, std::chrono::steady_clock::now()};
    ShowArchive();
  }
  void StartBody(std::optional<std::uint64_t> length) {
    received_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    archive_ = ArchiveProgress{site_, received_, length, std::chrono::steady_clock::now()};
    shown_ = archive_->started;
    ShowArchive();
  }
  // The count is the window's to read; the window is woken to redraw a few times a second.
  void Receive(std::size_t bytes) {
    if (!archive_ || !archive_->received) return;
    *received_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < kProgressEvery) return;
    shown_ = now;
    ShowArchive();
  }
  void ShowArchive() {
    Post([archive = *archive_](const WindowRunView& v) { v.progress(archive); });
  }

  QObject* window_;
  const WindowRunView& view_;
  RunLog log_;
  HistoryRecorder history_;
  Own own_;
  RunEventsFanOut all_;
  std::mutex mutex_;
  std::vector<FailedSite> failures_;
  std::string site_;
  std::optional<ArchiveProgress> archive_;
  std::shared_ptr<std::atomic<std::uint64_t>> received_;
  std::chrono::steady_clock::time_point shown_;
};

WindowRun::WindowRun(QObject* window, RunPlan plan, SessionSettings session,
                     SitePasswordStore& store, std::function<Win1251Text()> timeText,
                     WindowRunView view)
    : window_(window),
      plan_(std::move(plan)),
      session_(std::move(session)),
      view_(std::move(view)),
      store_(std::make_shared<StoreRelay>(store)),
      events_(std::make_unique<Events>(window, view_, std::move(timeText), plan_.folder)),
      thread_() {
  // A question is answered by a call queued to the window; one that comes after the run is
  // gone finds nothing to answer.
  store_->SetWake([window, relay = std::weak_ptr<StoreRelay>(store_)] {
    OnThreadOf(window, [relay] {
      if (const std::shared_ptr<StoreRelay> live = relay.lock()) live->AnswerQuestions();
    });
  });
  thread_ = std::thread([this] { Run(); });
}

WindowRun::~WindowRun() {
  stop_.request_stop();
  // The window's thread waits here and can answer no more: a question waiting for it, or
  // asked from now on, is refused, and its job ends.
  store_->Close();
  thread_.join();
}

void WindowRun::Run() {
  RunTally tally;
  std::exception_ptr runFailure;
  try {
    const SessionFactory newSession = [this](std::stop_token stop) {
      SessionSettings settings = session_;
      settings.stop = std::move(stop);
      return std::make_unique<ControlPanelSession>(settings);
    };
    tally = RunBackups(plan_, newSession, *store_, events_->All(), stop_.get_token());
  } catch (...) {
    runFailure = std::current_exception();
  }
  OnThreadOf(window_, [v = view_, tally, failures = events_->TakeFailures(), runFailure] {
    v.finished(tally, failures, runFailure);
  });
}

}  // namespace keepstow
