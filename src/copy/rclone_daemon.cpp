#include "copy/rclone_daemon.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <cerrno>
#include <chrono>
#include <regex>

#include "base/child_program.h"
#include "base/errors.h"
#include "base/spawn_program.h"
#include "base/system_error_text.h"
#include "base/win1251.h"
#include "copy/rclone.h"
#include "http/body_sink.h"
#include "http/http_client.h"

namespace keepstow {

namespace {

using Clock = std::chrono::steady_clock;

// How long rclone may take to say where it listens.
constexpr auto kStartTime = std::chrono::seconds(30);
// Each wait of a call: a copy to a slow place is one answer after hours.
constexpr auto kCallWait = std::chrono::hours(24);
constexpr std::size_t kSaidUpTo = 64 << 10;

std::string RandomHex(std::size_t bytes) {
  QByteArray raw(static_cast<qsizetype>(bytes), '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw CopyFailed(
        Win1251FromUtf8("не удалось запустить rclone: нет случайных чисел для пароля"));
  }
  return raw.toHex().toStdString();
}

std::string Base64(const std::string& bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Our environment for it, less the user's settings of its remote control (the address and
// the password are ours alone) and of its log (which must say where it listens, here).
std::vector<std::string> EnvironmentWith(const std::string& user, const std::string& password) {
  std::vector<std::string> environment;
  for (std::string& entry : OwnEnvironment()) {
    const bool ours = entry.starts_with("RCLONE_RC_") || entry.starts_with("RCLONE_LOG_") ||
                      entry.starts_with("RCLONE_USE_JSON_LOG=") ||
                      entry.starts_with("RCLONE_VERBOSE=") || entry.starts_with("RCLONE_QUIET=");
    if (!ours) environment.push_back(std::move(entry));
  }
  environment.push_back("RCLONE_RC_USER=" + user);
  environment.push_back("RCLONE_RC_PASS=" + password);
  return environment;
}

class TextSink : public BodySink {
 public:
  void Write(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

}  // namespace

RcloneDaemon::RcloneDaemon(const CopyTarget& target, const std::vector<std::string>& options,
                           std::stop_token stop)
    : target_(target), stop_(std::move(stop)) {
  const std::string user = "keepstow";
  const std::string password = RandomHex(24);
  authorization_ = "Authorization: Basic " + Base64(user + ":" + password) + "\r\n";
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw CopyFailed(Win1251FromUtf8("не удалось запустить rclone: ") + SystemErrorText(errno));
  }
  errors_.Reset(ends[0]);
  UniqueFd errorsWrite(ends[1]);
  // A call may take as long as a copy does: the server's own limit of an hour on writing its
  // answer would cut off a big archive's.
  std::vector<std::string> command = {target.rclone, "rcd",         "--ask-password=false",
                                      "--rc-addr",   "127.0.0.1:0", "--rc-server-write-timeout",
                                      "24h"};
  command.insert(command.end(), options.begin(), options.end());
  listener_ = std::jthread([this, command = std::move(command),
                            environment = EnvironmentWith(user, password),
                            errorsWrite = std::move(errorsWrite)]() mutable {
    StartAndListen(std::move(command), std::move(environment), std::move(errorsWrite));
  });

  // It says where it listens on standard error, in a notice: "... on http://127.0.0.1:PORT/".
  static const std::regex listening(R"(Serving remote control on (http://127\.0\.0\.1:\d+/))");
  const Clock::time_point deadline = Clock::now() + kStartTime;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return started_; });
  if (program_.pid == 0) {
    throw CopyFailed(Win1251FromUtf8("не удалось запустить ") + Win1251ForDisplay(target.rclone) +
                     Win1251FromUtf8(": ") + SystemErrorText(startError_));
  }
  std::smatch found;
  changed_.wait_until(lock, stop_, deadline,
                      [&] { return std::regex_search(said_, found, listening) || silent_; });
  if (found.empty()) {
    lock.unlock();
    if (stop_.stop_requested()) throw RunStopped();
    throw CopyFailed(silent_ ? Win1251FromUtf8("rclone не запустилась: ") + LastWords()
                             : Win1251FromUtf8("rclone не сказала за 30 с, где ждёт вызовов: ") +
                                   LastWords());
  }
  address_ = ParseHttpUrl(found[1].str());
}

RcloneDaemon::~RcloneDaemon() {
  program_.End();
  if (listener_.joinable()) listener_.join();
}

void RcloneDaemon::ProgramGroup::End() noexcept {
  if (pid == 0) return;
  // It leads a process group: whatever it started goes with it.
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid = 0;
}

void RcloneDaemon::StartAndListen(std::vector<std::string> command,
                                  std::vector<std::string> environment, UniqueFd errorsWrite) {
  int error = 0;
  // It never asks (no input, --ask-password=false), and works beside the run all along.
  const pid_t pid =
      SpawnProgram(std::move(command), std::move(environment),
                   {-1, errorsWrite.Get(), errorsWrite.Get()}, error, SpawnPlace::Helper);
  errorsWrite.Reset();  // rclone's end alone stays open: the pipe ends when rclone is gone
  {
    const std::lock_guard lock(mutex_);
    program_.pid = pid;
    startError_ = error;
    started_ = true;
    silent_ = pid == 0;
  }
  changed_.notify_all();
  if (pid == 0) return;
  // Read for as long as it lives, so that it never waits on a full pipe.
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(errors_.Get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    {
      const std::lock_guard lock(mutex_);
      if (got <= 0) {
        silent_ = true;
      } else {
        said_.append(block, static_cast<std::size_t>(got));
        if (said_.size() > kSaidUpTo) said_.erase(0, said_.size() - kSaidUpTo);
      }
    }
    changed_.notify_all();
    if (got <= 0) return;
  }
}

Win1251Text RcloneDaemon::LastWords() const {
  const std::lock_guard lock(mutex_);
  const std::string line = RcloneMessageLine(said_, target_);
  return line.empty() ? Win1251FromUtf8("она ничего не сказала") : Win1251ForDisplay(line);
}

QJsonObject RcloneDaemon::Call(const std::string& method, const QJsonObject& input,
                               const Win1251Text& what) const {
  HttpUrl url = address_;
  url.target = "/" + method;
  url.path = url.target;
  TextSink answer;
  int status = 0;
  try {
    HttpClient client(kCallWait, stop_);
    status = client.PostForAnswer(url, "application/json",
                                  QJsonDocument(input).toJson(QJsonDocument::Compact).toStdString(),
                                  authorization_, answer);
  } catch (const RunStopped&) {
    throw;
  } catch (const KeepstowError& failure) {
    if (stop_.stop_requested()) throw RunStopped();
    throw CopyFailed(what + Win1251FromUtf8(": rclone не отвечает (") + failure.Message() +
                     Win1251FromUtf8("): ") + LastWords());
  }
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(answer.text));
  if (!document.isObject()) {
    throw CopyFailed(what + Win1251FromUtf8(": rclone ответила не по-своему (код ") +
                     Win1251Text(status) + Win1251FromUtf8(")"));
  }
  if (status == 200) return document.object();
  const std::string line =
      RcloneMessageLine(document.object().value("error").toString().toStdString(), target_);
  throw CopyFailed(what + Win1251FromUtf8(": ") +
                   (line.empty() ? Win1251FromUtf8("rclone ответила кодом ") + Win1251Text(status)
                                 : Win1251ForDisplay(line)));
}

}  // namespace keepstow
