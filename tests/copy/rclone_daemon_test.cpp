// The rclone a run keeps up for its copies: it takes the run's calls and no one else's, and a
// call or a start that fails says what failed and why.
#include "copy/rclone_daemon.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "base/unique_fd.h"
#include "base/win1251.h"
#include "copy/rclone.h"
#include "http/body_sink.h"
#include "http/http_client.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

constexpr char kRclone[] = "/usr/bin/rclone";

class Kept : public BodySink {
 public:
  void Write(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

// What a caller that does not know the password is answered.
int StrangersStatus(const RcloneDaemon& daemon, const std::string& furtherLines) {
  HttpUrl url = daemon.Address();
  url.target = url.path = "/operations/list";
  HttpClient client(std::chrono::seconds(10));
  Kept answer;
  return client.PostForAnswer(url, "application/json", R"({"fs":"/","remote":""})", furtherLines,
                              answer);
}

class RcloneDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kRclone, X_OK) != 0)
      GTEST_SKIP() << "rclone is not installed (Debian package rclone)";
  }
  testing::TempFolder place;
  CopyTarget target{kRclone, place.Path() + "nightly"};
};

// The user's own settings of rclone's remote control and log, which would let a guess in or
// hide where it listens, are not given to it.
class UsersRcloneSettings {
 public:
  UsersRcloneSettings() {
    for (const auto& [name, value] : kSettings) ::setenv(name, value, 1);
  }
  ~UsersRcloneSettings() {
    for (const auto& [name, value] : kSettings) ::unsetenv(name);
  }

 private:
  static constexpr std::pair<const char*, const char*> kSettings[] = {
      {"RCLONE_RC_USER", "keepstow"}, {"RCLONE_RC_PASS", "guess"}, {"RCLONE_LOG_LEVEL", "ERROR"}};
};

TEST_F(RcloneDaemonTest, TakesTheRunsCallsAndRefusesAnyoneWithoutItsPassword) {
  const UsersRcloneSettings settings;
  const RcloneDaemon daemon(target, {}, {});
  EXPECT_EQ(daemon.Address().host, "127.0.0.1");
  daemon.Call("operations/mkdir", {{"fs", QString::fromStdString(target.remote)}, {"remote", ""}},
              Win1251FromUtf8("не удалось создать папку"));
  EXPECT_TRUE(std::filesystem::is_directory(place.Path() + "nightly"));

  EXPECT_EQ(StrangersStatus(daemon, ""), 401);
  // "keepstow:guess"
  EXPECT_EQ(StrangersStatus(daemon, "Authorization: Basic a2VlcHN0b3c6Z3Vlc3M=\r\n"), 401);
}

bool Listens(std::uint16_t port) {
  const UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return ::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A program that ends without a word (killed, or crashed) takes its rclone with it: none is
// left listening for a run that is over.
TEST_F(RcloneDaemonTest, EndsWithTheProgramThatStartedItHoweverThatEnds) {
  const std::string portFile = place.Path() + "port";
  EXPECT_EXIT(
      {
        const RcloneDaemon daemon(target, {}, {});
        std::FILE* file = std::fopen(portFile.c_str(), "w");
        std::fprintf(file, "%u\n", static_cast<unsigned>(daemon.Address().port));
        std::fclose(file);
        std::_Exit(0);  // no destructor runs
      },
      ::testing::ExitedWithCode(0), "");
  unsigned port = 0;
  std::FILE* file = std::fopen(portFile.c_str(), "r");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fscanf(file, "%u", &port), 1);
  std::fclose(file);
  bool listens = true;
  for (int i = 0; i < 100 && listens; ++i) {
    listens = Listens(static_cast<std::uint16_t>(port));
    if (listens) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(listens) << "rclone still listens on " << port;
}

TEST_F(RcloneDaemonTest, AFailedCallSaysWhatFailedAndRclonesReason) {
  const RcloneDaemon daemon(target, {}, {});
  try {
    daemon.Call("operations/copyfile",
                {{"srcFs", QString::fromStdString(place.Path())},
                 {"srcRemote", "missing.tar.gz"},
                 {"dstFs", QString::fromStdString(target.remote)},
                 {"dstRemote", "missing.tar.gz"}},
                Win1251FromUtf8("не удалось передать missing.tar.gz"));
    FAIL() << "a missing file was copied";
  } catch (const CopyFailed& failure) {
    const std::string message = Utf8FromWin1251(failure.Message());
    EXPECT_EQ(message.rfind("не удалось передать missing.tar.gz: ", 0), 0u) << message;
    EXPECT_NE(message.find("not found"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST_F(RcloneDaemonTest, AProgramThatDoesNotStartOrNeverListensIsNamed) {
  const struct {
    std::string program;
    std::string says;
  } cases[] = {
      {"/nonexistent/rclone", "не удалось запустить /nonexistent/rclone: "},
      {"/bin/false", "rclone не запустилась: "},
  };
  for (const auto& c : cases) {
    const CopyTarget broken{c.program, target.remote};
    try {
      const RcloneDaemon daemon(broken, {}, {});
      ADD_FAILURE() << c.program << " was taken for rclone";
    } catch (const CopyFailed& failure) {
      const std::string message = Utf8FromWin1251(failure.Message());
      EXPECT_EQ(message.rfind(c.says, 0), 0u) << message;
    }
  }
}

}  // namespace
}  // namespace keepstow
