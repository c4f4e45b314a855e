// keepstow-run --ping-url against a monitoring service of the test's own on loopback, and
// --metrics-file read by Prometheus' own text parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/calendar_day.h"
#include "folder/archive_names.h"
#include "support/child_process.h"
#include "support/demo_panel_process.h"
#include "support/program_run.h"
#include "support/scripted_peer.h"
#include "support/site_list_lines.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::DemoPanelProcess;
using testing::EnvironmentWith;
using testing::ScriptedPeer;
using testing::SiteLine;
using testing::TempFolder;

const std::string kPassword = "demo-pw-7Q";
const std::string kWrongPassword = "wrong-pw-9Z";
const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";

// An address of its own for this test's panel, which the program reaches on port 2082.
std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.91." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + pid % 250);
}

testing::ProgramOutcome RunKeepstow(const TempFolder& folder, std::vector<std::string> arguments) {
  // Its failing sites fail at once.
  arguments.insert(arguments.begin(),
                   {KEEPSTOW_RUN_PATH, "--folder", folder.Path(), "--retries=0"});
  // No session bus: the run-end notice stays out of the way.
  return testing::RunProgram(arguments, EnvironmentWith({"DBUS_SESSION_BUS_ADDRESS=disabled:"}));
}

// A request's first line and its body.
struct Ping {
  std::string line, body;
};

std::vector<Ping> PingsOf(const ScriptedPeer& service) {
  std::vector<Ping> pings;
  for (const std::string& bytes : service.RequestBytes()) {
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    pings.push_back({bytes.substr(0, bytes.find("\r\n")), bytes.substr(headEnd + 4)});
  }
  return pings;
}

class PingAndMetrics : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log(); }

  std::string address = OwnLoopbackAddress();
  DemoPanelProcess panel{
      KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", kPassword}, address + ":2082"};
  TempFolder folder;
};

TEST_F(PingAndMetrics, EachNightIsPingedAtItsStartAndAsItEnded) {
  const struct {
    const char* night;
    std::string list;
    int status;
    std::string end;      // the path the end's ping goes to
    std::string summary;  // what its body holds
  } nights[] = {
      {"good", SiteLine(address, "demo", kPassword), 0, "/hc/k1/",
       "Итого: сохранено 1, уже были 0, с ошибкой 0"},
      {"a site failed", SiteLine(address, "demo", kWrongPassword), 1, "/hc/k1/fail",
       "с ошибкой 1; получено "},
      {"wholly failed", "", 1, "/hc/k1/fail", "нет ни одного сайта"},
  };
  for (const auto& night : nights) {
    SCOPED_TRACE(night.night);
    const TempFolder nightFolder;
    ScriptedPeer service;
    service.Respond(kAnswer);
    service.Respond(kAnswer);
    nightFolder.Write("sites.ini", night.list);
    const std::string url = "http://127.0.0.1:" + std::to_string(service.Port()) + "/hc/k1/";
    const testing::ProgramOutcome run =
        RunKeepstow(nightFolder, {"--keep-going", "--ping-url", url});
    EXPECT_EQ(run.status, night.status) << run.err;
    EXPECT_EQ(run.err.find("--ping-url"), std::string::npos) << run.err;
    const std::vector<Ping> pings = PingsOf(service);
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[0].line, "POST /hc/k1/start HTTP/1.1");
    EXPECT_EQ(pings[0].body, "");
    EXPECT_EQ(pings[1].line, "POST " + night.end + " HTTP/1.1");
    EXPECT_NE(pings[1].body.find(night.summary), std::string::npos) << pings[1].body;
    if (night.status == 1 && !night.list.empty()) {
      EXPECT_NE(pings[1].body.find("\n  " + address + ": Сайт " + address + " прислал не архив"),
                std::string::npos)
          << pings[1].body;
    }
    for (const std::string& password : {kPassword, kWrongPassword}) {
      EXPECT_EQ(pings[1].body.find(password), std::string::npos) << pings[1].body;
    }
  }
}

// A service that cannot be reached and a metrics file that cannot be written are warnings that
// name what failed; the run ends as it would have, and shows no key of the address.
TEST_F(PingAndMetrics, TroubleIsAWarningAndTheRunEndsAsItWould) {
  std::uint16_t deadPort = 0;
  {
    const ScriptedPeer gone;
    deadPort = gone.Port();
  }
  folder.Write("sites.ini", SiteLine(address, "demo", kPassword));
  const std::string host = "127.0.0.1:" + std::to_string(deadPort);
  const std::string metrics = folder.File("no-such-folder/keepstow.prom");
  const testing::ProgramOutcome run = RunKeepstow(
      folder,
      {"--ping-url", "http://me:key1@" + host + "/hc?token=key2", "--metrics-file", metrics});
  EXPECT_EQ(run.status, 0);
  for (const std::string what : {"/hc/start?…", "/hc?…"}) {
    EXPECT_NE(run.err.find("keepstow-run: внимание: отметка --ping-url на http://" + host + what +
                           " не отправлена: Socket Error # 10061"),
              std::string::npos)
        << run.err;
  }
  EXPECT_NE(run.err.find("keepstow-run: внимание: файл метрик «" + metrics + "» не записан: "),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("key1"), std::string::npos);
  EXPECT_EQ(run.err.find("key2"), std::string::npos);
}

// The metrics file's samples as Prometheus' own parser reads them, one a line:
// name{"label": "value", ...} value. Empty when the parser is not there.
std::string ParsedMetrics(const std::string& path) {
  static const char kScript[] =
      "import json, sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "for family in text_string_to_metric_families(open(sys.argv[1], encoding='utf-8').read()):\n"
      "    for s in family.samples:\n"
      "        print(s.name + json.dumps(s.labels, sort_keys=True, ensure_ascii=False), s.value)\n";
  const testing::ProgramOutcome parsed =
      testing::RunProgram({"/usr/bin/python3", "-c", kScript, path});
  EXPECT_EQ(parsed.err, "");
  return parsed.status == 0 ? parsed.out : std::string();
}

TEST_F(PingAndMetrics, TheMetricsFileReadsAsPrometheusText) {
  if (testing::RunProgram({"/usr/bin/python3", "-c", "import prometheus_client"}).status != 0) {
    GTEST_SKIP() << "Python's prometheus_client is not installed (python3-prometheus-client)";
  }
  // A line whose address is refused fails, and names itself with a quote and a backslash.
  const std::string odd = "a\"b\\c";
  folder.Write("sites.ini", SiteLine(address, "demo", kPassword) + SiteLine(odd, "demo", "x"));
  const std::string metrics = folder.File("keepstow.prom");
  const testing::ProgramOutcome run =
      RunKeepstow(folder, {"--keep-going", "--metrics-file", metrics});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(std::filesystem::status(metrics).permissions() & std::filesystem::perms::all,
            static_cast<std::filesystem::perms>(0644));
  std::string text = ParsedMetrics(metrics);
  const std::string good = "{\"site\": \"" + address + "\"}";
  const std::string bad = "{\"site\": \"a\\\"b\\\\c\"}";
  for (const std::string& sample : std::vector<std::string>{
           "keepstow_site_last_run_outcome{\"outcome\": \"saved\", \"site\": \"" + address +
               "\"} 1.0",
           "keepstow_site_last_run_outcome{\"outcome\": \"failed\", \"site\": \"" + address +
               "\"} 0.0",
           std::string("keepstow_site_last_run_outcome{\"outcome\": \"failed\", ") +
               "\"site\": \"a\\\"b\\\\c\"} 1.0",
           "keepstow_site_last_run_tries" + good + " 1.0",
           "keepstow_site_last_good_archive_timestamp_seconds" + bad + " 0.0",
           "keepstow_site_last_good_archive_size_bytes" + bad + " 0.0",
           std::string("keepstow_run_success{} 0.0"),
           std::string("keepstow_run_listed_sites{} 2.0"),
           std::string("keepstow_run_sites{\"outcome\": \"saved\"} 1.0"),
           std::string("keepstow_run_sites{\"outcome\": \"failed\"} 1.0"),
       }) {
    EXPECT_NE(text.find(sample + "\n"), std::string::npos) << sample << "\n" << text;
  }
  // The saved archive: written during the run, of the size the folder holds.
  const std::string saved = folder.File(BackupFileName(address, DateStamp(LocalToday())));
  EXPECT_NE(text.find("keepstow_site_last_good_archive_size_bytes" + good + " " +
                      std::to_string(std::filesystem::file_size(saved)) + ".0\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("keepstow_site_last_good_archive_timestamp_seconds" + good + " 0.0"),
            std::string::npos);

  // The next run replaces the file whole; a run that fails as a whole still writes it.
  std::filesystem::remove(folder.File("sites.ini"));
  folder.Write("sites.ini", "");
  EXPECT_EQ(RunKeepstow(folder, {"--metrics-file", metrics}).status, 1);
  text = ParsedMetrics(metrics);
  EXPECT_NE(text.find("keepstow_run_success{} 0.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("keepstow_run_listed_sites{} 0.0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(address), std::string::npos) << text;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    names.push_back(entry.path().filename());
  for (const std::string& name : names) EXPECT_FALSE(name.starts_with("keepstow.prom.")) << name;
}

}  // namespace
}  // namespace keepstow
