#pragma once

#include <sys/types.h>

#include <QJsonObject>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "base/win1251_text.h"
#include "copy/copy_target.h"
#include "http/http_url.h"

namespace keepstow {

// One rclone kept up for a run, taking calls over HTTP on 127.0.0.1: each file then costs
// neither a program's start nor a new connection to the place. Only our calls know its
// password, a random one handed over in its environment. Calls may come from several threads.
class RcloneDaemon {
 public:
  // Starts the target's rclone with these options for every call it takes. Throws CopyFailed
  // when it cannot start or does not say where it listens; RunStopped on a stop request.
  RcloneDaemon(const CopyTarget& target, const std::vector<std::string>& options,
               std::stop_token stop);
  // Ends it, with whatever it started.
  ~RcloneDaemon();
  RcloneDaemon(const RcloneDaemon&) = delete;
  RcloneDaemon& operator=(const RcloneDaemon&) = delete;

  // Calls the method ("operations/copyfile") with the input and returns its answer. Throws
  // CopyFailed "<what>: <rclone's reason in one line>" when it fails; RunStopped on a stop
  // request.
  QJsonObject Call(const std::string& method, const QJsonObject& input,
                   const Win1251Text& what) const;

  // Where it listens: for a look at who else may call it.
  const HttpUrl& Address() const { return address_; }

 private:
  // The started program and whatever it started, killed and waited for when this goes.
  struct ProgramGroup {
    pid_t pid = 0;
    ProgramGroup() = default;
    ProgramGroup(const ProgramGroup&) = delete;
    ProgramGroup& operator=(const ProgramGroup&) = delete;
    ~ProgramGroup() { End(); }
    void End() noexcept;
  };
  void StartAndListen(std::vector<std::string> command, std::vector<std::string> environment,
                      UniqueFd errorsWrite);
  Win1251Text LastWords() const;

  const CopyTarget& target_;
  const std::stop_token stop_;
  std::string authorization_;
  HttpUrl address_;
  UniqueFd errors_;  // its standard error: where it says where it listens, then its log

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool started_ = false;  // the start was tried: pid_ or startError_ tells how it went
  int startError_ = 0;
  bool silent_ = false;  // its standard error has ended
  std::string said_;     // the end of what it wrote there

  // The thread that starts it and reads what it says, for as long as it lives. The program
  // dies with this thread, and so with us however we end.
  std::jthread listener_;
  ProgramGroup program_;  // ended first, so that the listener's reading ends
};

}  // namespace keepstow
