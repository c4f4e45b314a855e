// Where a site's address leads: a name only through the lookup, as a name; an address as it is
// written, never through a lookup; an international name in its ASCII form, on the wire, in
// the lookup and in the certificate check alike.
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <map>
#include <string>
#include <vector>

#include "base/win1251.h"
#include "panel/control_panel_session.h"
#include "support/failure_of.h"
#include "support/panel_calls.h"
#include "support/scripted_peer.h"
#include "support/test_certificates.h"

namespace keepstow {
namespace {

using namespace std::chrono_literals;
using testing::FailureOf;
using testing::FetchBackup;
using testing::ScriptedPeer;
using testing::SignIn;

const std::string kIdn = "xn--80arbjktj.xn--p1ai";  // мойсайт.рф

std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string HostOf(const std::string& request) {
  const std::size_t start = request.find("\r\nHost: ") + 8;
  return request.substr(start, request.find("\r\n", start) - start);
}

class StringSink : public BodySink {
 public:
  void Write(const char* data, std::size_t size) override { body.append(data, size); }
  std::string body;
};

// A lookup that knows a few names, each on a loopback address of its own, and notes every
// question it is asked.
class FakeLookup {
 public:
  explicit FakeLookup(std::map<std::string, std::string> addresses)
      : addresses_(std::move(addresses)) {}

  NameLookup Function() {
    return [this](const std::string& name) {
      asked.push_back(name);
      std::vector<boost::asio::ip::address> found;
      if (const auto known = addresses_.find(name); known != addresses_.end()) {
        found.push_back(boost::asio::ip::make_address(known->second));
      }
      return found;
    };
  }

  std::vector<std::string> asked;

 private:
  std::map<std::string, std::string> addresses_;
};

SessionSettings WithLookup(FakeLookup& lookup, std::chrono::milliseconds limit = 20s) {
  SessionSettings settings{.port = 2082, .timeLimit = limit};
  settings.lookup = lookup.Function();
  return settings;
}

TEST(SiteReach, EachAddressFormConnectsWhereItSays) {
  ScriptedPeer named("127.0.0.5"), international("127.0.0.6"), address("127.0.0.7"),
      local("127.0.0.1");
  FakeLookup lookup({{"panel.example", "127.0.0.5"},
                     {"0x7f.example", "127.0.0.5"},
                     {"1.2.3.4a", "127.0.0.5"},
                     {kIdn, "127.0.0.6"}});
  struct Case {
    std::string site;  // UTF-8 here, Windows-1251 in the list; the peer's port follows
    ScriptedPeer& peer;
    std::string host;  // as the Host header names it, without the port
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"http://panel.example", named, "panel.example", {"panel.example"}},
      // Numbers ahead of the last label make names, which go to the lookup as they are.
      {"http://0x7f.example", named, "0x7f.example", {"0x7f.example"}},
      {"http://1.2.3.4a", named, "1.2.3.4a", {"1.2.3.4a"}},
      {"http://мойсайт.рф", international, kIdn, {kIdn}},
      {"http://МОЙСАЙТ.РФ", international, kIdn, {kIdn}},
      {"http://127.0.0.7", address, "127.0.0.7", {}},
      {"http://localhost", local, "localhost", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    lookup.asked.clear();
    ControlPanelSession session(WithLookup(lookup));
    const std::string port = std::to_string(c.peer.Port());
    c.peer.Respond(Ok("welcome"));
    EXPECT_EQ(
        FailureOf([&] { SignIn(session, Win1251FromUtf8(c.site + ":" + port).Bytes(), "u", "p"); }),
        "no failure");
    ASSERT_FALSE(c.peer.RequestBytes().empty());
    EXPECT_EQ(HostOf(c.peer.RequestBytes().back()), c.host + ":" + port);
    EXPECT_EQ(lookup.asked, c.asked);
  }
}

// A panel's redirection is held to the list's rules: a host that a resolver would read as an
// address of its own making, or an address of no server, is never asked about nor connected to
// (with the port of the peer behind 127.0.0.1, which 0.0.0.0 would reach on this system).
TEST(SiteReach, ARedirectionOrALookupToNoServerGoesNowhere) {
  ScriptedPeer panel;
  const std::string port = std::to_string(panel.Port());
  FakeLookup lookup({{"blocked.example", "0.0.0.0"}, {"everyone.example", "255.255.255.255"}});
  struct Case {
    std::string location;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"http://0x7f.0.0.1:" + port + "/",
       "Invalid redirection address: http://0x7f.0.0.1:" + port + "/"},
      {"http://127.1:" + port + "/", "Invalid redirection address: http://127.1:" + port + "/"},
      {"http://2130706433:" + port + "/",
       "Invalid redirection address: http://2130706433:" + port + "/"},
      {"http://0177.0.0.1:" + port + "/",
       "Invalid redirection address: http://0177.0.0.1:" + port + "/"},
      {"http://0.0.0.0:" + port + "/", "Invalid redirection address: http://0.0.0.0:" + port + "/"},
      {"http://panel.123:" + port + "/",
       "Invalid redirection address: http://panel.123:" + port + "/"},
      {"http://blocked.example:" + port + "/", "Socket Error # 11001\r\nHost not found."},
      {"http://everyone.example:" + port + "/", "Socket Error # 11001\r\nHost not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    lookup.asked.clear();
    ControlPanelSession session(WithLookup(lookup));
    panel.Respond("HTTP/1.1 302 Found\r\nLocation: " + c.location +
                  "\r\nContent-Length: 0\r\n\r\n");
    const std::size_t before = panel.Requests().size();
    StringSink file;
    EXPECT_EQ(FailureOf([&] { FetchBackup(session, "http://127.0.0.1:" + port, file); }),
              c.failure);
    EXPECT_EQ(panel.Requests().size(), before + 1) << "only the redirected request";
    const bool looksUp = c.failure.starts_with("Socket");
    EXPECT_EQ(lookup.asked.size(), looksUp ? 1u : 0u);
  }
}

// The certificate must be for the name's ASCII form, which is also what the TLS greeting
// names and the Host header carries.
TEST(SiteReach, AnInternationalNameIsCheckedOverTlsInItsAsciiForm) {
  const testing::TestAuthority authority;
  const testing::TrustedAuthority trusted(authority);
  FakeLookup lookup({{kIdn, "127.0.0.1"}});
  struct Case {
    std::string what;
    std::vector<std::string> certificateNames;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"for the ASCII form", {kIdn}, "no failure"},
      {"for another name",
       {"xn--80aswg.xn--p1ai"},
       Win1251FromUtf8("Сертификат сайта " + kIdn + " не прошёл проверку: hostname mismatch")
           .Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer tls(authority.Issue(c.certificateNames));
    const std::string port = std::to_string(tls.Port());
    ControlPanelSession session(WithLookup(lookup));
    tls.Respond(Ok("welcome"));
    tls.Respond(Ok("archive"));
    StringSink file;
    EXPECT_EQ(FailureOf([&] {
                const std::string site = Win1251FromUtf8("https://мойсайт.рф:" + port).Bytes();
                SignIn(session, site, "u", "p");
                FetchBackup(session, site, file);
              }),
              c.failure);
    if (c.failure != "no failure") {
      EXPECT_TRUE(tls.Requests().empty());
      continue;
    }
    EXPECT_EQ(file.body, "archive");
    for (const std::string& request : tls.RequestBytes()) {
      EXPECT_EQ(HostOf(request), kIdn + ":" + port);
    }
  }
}

}  // namespace
}  // namespace keepstow
