/*
 * Checks which cookies a CookieStore keeps and which it sends back. Each table row stores its
 * Set-Cookie values at the fixed time kReceived, then asks for the header of one request, so the
 * domain, path, expiry and replacement rules are judged by what would go out. The tests after the
 * table also look into Cookies(), to see that expired entries leave the store and that its bounds
 * drop the oldest first. Times are passed in as arguments, so nothing waits on a clock.
 */
#include "http/cookie_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keepstow {
namespace {

using namespace std::chrono_literals;
using Clock = CookieStore::Clock;

// Noon, 1 January 2024 (UTC). A Max-Age of 1 beside an Expires shows whether the date was read.
const Clock::time_point kReceived =
    std::chrono::sys_days(std::chrono::year(2024) / 1 / 1) + std::chrono::hours(12);

// One Set-Cookie value and the request whose answer carried it. The host decides which Domain
// attributes are acceptable and who gets the cookie when there is none. The path supplies the
// default when Path is absent: with /login/, sid=1 goes out for /login/ but not for the backup.
struct Received {
  std::string header;
  std::string host = "site.ru";
  std::string path = "/login/";
};

// Rows are filled by position, so a new field belongs at the end with a default; anywhere else it
// would shift the values of the existing rows.
struct CookieCase {
  std::string what;
  // The order matters: a later cookie can replace or remove an earlier one, and cookies with
  // equally long paths are expected in the order they came.
  std::vector<Received> received;
  std::string host;
  std::string path;
  // The whole header value, with pairs joined by "; ", or empty when nothing may be sent. An exact
  // match also catches a cookie that should have stayed out.
  std::string expected;
  Clock::duration later = 0s;  // how long after receipt the request goes out
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CookieCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const CookieCase& c, std::ostream* out) {
  *out << c.what;
}

class CookieRules : public ::testing::TestWithParam<CookieCase> {};

TEST_P(CookieRules, SendsWhatTheRulesAllow) {
  const CookieCase& c = GetParam();
  CookieStore store;
  // Everything is received at one moment, so Max-Age=60 still sends the cookie at 59s and no
  // longer at 60s.
  for (const Received& r : c.received) store.Store(r.header, r.host, r.path, kReceived);
  // Only the request moves by later. In the date format rows Expires lies 24h after receipt and
  // the request goes out at 23h: had the date not been read, Max-Age=1 would have ended the cookie
  // after a second.
  EXPECT_EQ(store.CookieHeader(c.host, c.path, kReceived + c.later), c.expected) << c.what;
}

// Lies under /getbackup/ and outside /login/. Longer paths go first: /getbackup/ has 11
// characters, /getbackup 10 and / one, hence long, mid, short, although short was stored first.
const std::string kBackup = "/getbackup/backup.tar.gz";

// Some rows rest on exact sizes. Name and value together may take 4096 bytes: fit is 3 + 4093 and
// stays, big is 3 + 4094 and is dropped. The string with a NUL is given its length of 12, since it
// would otherwise end at the NUL. Path is no part of a cookie's identity: SID on / gives way to
// sid on /x/, or both would be sent for /x/. Test names are built from the index because
// GoogleTest allows no spaces in them.
INSTANTIATE_TEST_SUITE_P(
    Table, CookieRules,
    ::testing::Values(
        CookieCase{
            "default path is the request's directory", {{"sid=1"}}, "site.ru", "/login/", "sid=1"},
        CookieCase{"default path keeps it from the backup", {{"sid=1"}}, "site.ru", kBackup, ""},
        CookieCase{"path / reaches the backup", {{"sid=1; path=/"}}, "site.ru", kBackup, "sid=1"},
        CookieCase{"path must be a prefix", {{"p=1; Path=/getbackup/"}}, "site.ru", "/login/", ""},
        CookieCase{
            "a host's cookie stays with that host", {{"a=1; Path=/"}}, "www.site.ru", "/", ""},
        CookieCase{
            "but not to its parent domain", {{"a=1; Path=/", "www.site.ru"}}, "site.ru", "/", ""},
        CookieCase{"domain attribute covers subdomains",
                   {{"a=1; Domain=site.ru; Path=/", "www.site.ru"}},
                   "cp.site.ru",
                   "/",
                   "a=1"},
        CookieCase{"leading dot of a domain",
                   {{"a=1; Domain=.site.ru; Path=/", "www.site.ru"}},
                   "site.ru",
                   "/",
                   "a=1"},
        CookieCase{"domain match needs a dot boundary",
                   {{"a=1; Domain=site.ru; Path=/"}},
                   "evilsite.ru",
                   "/",
                   ""},
        // A Domain attribute that does not cover the host that sent it makes the whole cookie
        // suspect: it is not kept at all, not even for that host.
        CookieCase{
            "foreign domain is not taken", {{"a=1; Domain=other.ru; Path=/"}}, "other.ru", "/", ""},
        CookieCase{"a foreign domain drops the cookie for its own host too",
                   {{"a=1; Domain=other.ru; Path=/"}},
                   "site.ru",
                   "/",
                   ""},
        CookieCase{"a subdomain of the host is no domain of it",
                   {{"a=1; Domain=www.site.ru; Path=/"}},
                   "site.ru",
                   "/",
                   ""},
        CookieCase{"a dropped cookie leaves the stored one of its name",
                   {{"a=1; Path=/"}, {"a=2; Domain=other.ru; Path=/"}},
                   "site.ru",
                   "/",
                   "a=1"},
        CookieCase{"the last Domain attribute counts",
                   {{"a=1; Domain=other.ru; Domain=site.ru; Path=/", "www.site.ru"},
                    {"b=2; Domain=site.ru; Domain=other.ru; Path=/", "www.site.ru"}},
                   "cp.site.ru",
                   "/",
                   "a=1"},
        CookieCase{"an empty Domain keeps the cookie with its host",
                   {{"a=1; Domain=; Path=/"}, {"b=2; Domain=.; Path=/"}},
                   "site.ru",
                   "/",
                   "a=1; b=2"},
        CookieCase{"and no further",
                   {{"a=1; Domain=; Path=/"}, {"b=2; Domain=.; Path=/"}},
                   "www.site.ru",
                   "/",
                   ""},
        CookieCase{
            "a top-level domain is not taken", {{"a=1; Domain=ru; Path=/"}}, "other.ru", "/", ""},
        CookieCase{"nor with a leading dot", {{"a=1; Domain=.ru; Path=/"}}, "other.ru", "/", ""},
        CookieCase{"nor for the host that sent it",
                   {{"a=1; Domain=ru; Path=/"}, {"b=2; Domain=.ru; Path=/"}},
                   "site.ru",
                   "/",
                   ""},
        CookieCase{"a one-label host naming itself keeps its cookie",
                   {{"a=1; Domain=LOCALHOST; Path=/", "localhost"}},
                   "localhost",
                   "/",
                   "a=1"},
        CookieCase{"for itself alone",
                   {{"a=1; Domain=localhost; Path=/", "localhost"}},
                   "panel.localhost",
                   "/",
                   ""},
        // An address is a domain of nothing: only a Domain of that very address is taken, for
        // it alone; any other drops the cookie.
        CookieCase{"an IP address's domain is never taken",
                   {{"a=1; Domain=1; Path=/", "127.0.0.1"}},
                   "127.0.60.1",
                   "/",
                   ""},
        CookieCase{
            "not even for the address that sent it",
            {{"a=1; Domain=0.0.1; Path=/", "127.0.0.1"}, {"b=2; Domain=1; Path=/", "127.0.0.1"}},
            "127.0.0.1",
            "/",
            ""},
        CookieCase{"an IP address's own Domain keeps its cookie",
                   {{"a=1; Domain=127.0.0.1; Path=/", "127.0.0.1"}},
                   "127.0.0.1",
                   "/",
                   "a=1"},
        CookieCase{"for that address alone",
                   {{"a=1; Domain=.0.0.1; Path=/", "127.0.0.1"},
                    {"b=2; Domain=127.0.0.1; Path=/", "127.0.0.1"}},
                   "1.127.0.0.1",
                   "/",
                   ""},

        CookieCase{
            "host letter case is ignored", {{"a=1; Path=/", "Site.RU"}}, "site.ru", "/", "a=1"},
        CookieCase{"value exactly as received",
                   {{"tok=a=b==c%20d e; Path=/"}},
                   "site.ru",
                   "/",
                   "tok=a=b==c%20d e"},
        CookieCase{"other attributes are ignored",
                   {{"a=1; HttpOnly; SameSite=Lax; Version=1; PATH=/"}},
                   "site.ru",
                   "/",
                   "a=1"},
        CookieCase{"secure cookies are kept but never sent over plain HTTP",
                   {{"s=1; Path=/; Secure"}, {"b=2; Path=/"}},
                   "site.ru",
                   "/",
                   "b=2"},
        CookieCase{"empty values are never sent",
                   {{"e=; Path=/"}, {"b=2; Path=/"}},
                   "site.ru",
                   "/",
                   "b=2"},
        CookieCase{"longest path first",
                   {{"short=1; Path=/"}, {"long=2; Path=/getbackup/"}, {"mid=3; Path=/getbackup"}},
                   "site.ru",
                   kBackup,
                   "long=2; mid=3; short=1"},
        CookieCase{"same domain and name replace, letter case ignored",
                   {{"SID=1; Path=/"}, {"sid=2; Path=/x/"}},
                   "site.ru",
                   "/x/",
                   "sid=2"},
        CookieCase{"same name on another domain is another cookie",
                   {{"a=1; Path=/", "www.site.ru"},
                    {"a=2; Path=/", "site.ru"},
                    {"a=3; Path=/; Domain=site.ru", "site.ru"}},
                   "www.site.ru",
                   "/",
                   "a=1; a=3"},
        CookieCase{"max-age counts from receipt",
                   {{"a=1; Path=/; Max-Age=60"}},
                   "site.ru",
                   "/",
                   "a=1",
                   59s},
        CookieCase{"max-age runs out", {{"a=1; Path=/; Max-Age=60"}}, "site.ru", "/", "", 60s},
        CookieCase{"max-age 0 removes the stored one",
                   {{"a=1; Path=/"}, {"a=2; Path=/; Max-Age=0"}},
                   "site.ru",
                   "/",
                   ""},
        CookieCase{"past expires removes the stored one",
                   {{"a=1; Path=/"}, {"a=x; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT"}},
                   "site.ru",
                   "/",
                   ""},
        CookieCase{"expires in RFC 1123 form",
                   {{"a=1; Path=/; expires=Tue, 02 Jan 2024 12:00:00 GMT; Max-Age=1"}},
                   "site.ru",
                   "/",
                   "a=1",
                   23h},
        CookieCase{"expires runs out",
                   {{"a=1; Path=/; expires=Tue, 02 Jan 2024 12:00:00 GMT"}},
                   "site.ru",
                   "/",
                   "",
                   24h},
        CookieCase{"expires in the old two-digit form",
                   {{"a=1; Path=/; Expires=Tuesday, 02-Jan-24 12:00:00 GMT; Max-Age=1"}},
                   "site.ru",
                   "/",
                   "a=1",
                   23h},
        CookieCase{"expires in asctime form",
                   {{"a=1; Path=/; Expires=Tue Jan  2 12:00:00 2024; Max-Age=1"}},
                   "site.ru",
                   "/",
                   "a=1",
                   23h},
        CookieCase{"expires wins over max-age",
                   {{"a=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=3600"}},
                   "site.ru",
                   "/",
                   ""},
        CookieCase{
            "without expiry a cookie lasts", {{"a=1; Path=/"}}, "site.ru", "/", "a=1", 24h * 3650},
        CookieCase{"an expiry far beyond what the clock holds means a long time",
                   {{"a=1; Path=/; Expires=Fri, 31 Dec 9999 23:59:59 GMT"}},
                   "site.ru",
                   "/",
                   "a=1",
                   24h * 3650},
        CookieCase{"an expiry long before the clock began is past",
                   {{"a=1; Path=/"}, {"a=2; Path=/; Expires=Mon, 01 Jan 0001 00:00:00 GMT"}},
                   "site.ru",
                   "/",
                   ""},
        CookieCase{"an overlong name and value are dropped",
                   {{"big=" + std::string(4094, 'v') + "; Path=/"},
                    {"fit=" + std::string(4093, 'v') + "; Path=/"}},
                   "site.ru",
                   "/",
                   "fit=" + std::string(4093, 'v')},
        CookieCase{"control bytes in a value or name drop the cookie, the stored one stays",
                   {{"a=1; Path=/"},
                    {"a=x\r\nX-Injected: 1; Path=/"},
                    {"b=\x01; Path=/"},
                    {"c=in\tside; Path=/"},
                    {"d=\x7f; Path=/"},
                    {std::string("e\0=1; Path=/", 12)},
                    {"f\x1b=1; Path=/"},
                    {"g=" + std::string("\xff\xe0", 2) + "; Path=/"}},
                   "site.ru",
                   "/",
                   "a=1; g=\xff\xe0"},
        CookieCase{"an overlong path is ignored",
                   {{"a=1; Path=/" + std::string(1024, 'p')}},
                   "site.ru",
                   "/login/",
                   "a=1"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A request clears expired cookies of other hosts too, so they do not pile up for hosts that are
// not asked again.
TEST(CookieStore, ExpiredCookiesAreRemovedBeforeARequest) {
  CookieStore store;
  store.Store("a=1; Path=/; Max-Age=10", "site.ru", "/", kReceived);
  store.Store("b=2; Path=/", "other.ru", "/", kReceived);
  // Called for its effect on the store: neither cookie belongs to this host, and a ran out one
  // second earlier.
  store.CookieHeader("elsewhere.ru", "/", kReceived + 11s);
  // Has to hold before front() is called on the result.
  ASSERT_EQ(store.Cookies().size(), 1u);
  EXPECT_EQ(store.Cookies().front().name, "b");
}

}  // namespace
}  // namespace keepstow

namespace keepstow {
namespace {

// Names in the order the store holds them and in the letter case received. The bounds test relies
// on that order running from oldest to newest.
std::vector<std::string> Names(const CookieStore& store) {
  std::vector<std::string> names;
  for (const CookieStore::Cookie& cookie : store.Cookies()) names.push_back(cookie.name);
  return names;
}

TEST(CookieStore, KeepsWithinBoundsDroppingTheOldestFirst) {
  CookieStore store;
  // 60 cookies with room for 50: c0 to c9 drop out, which leaves c10 the oldest when it is
  // replaced.
  for (int i = 0; i < 60; ++i) {
    store.Store("c" + std::to_string(i) + "=1; Path=/", "site.ru", "/", kReceived);
  }
  // Replacing makes a cookie the newest of its domain.
  store.Store("C10=2; Path=/", "SITE.ru", "/", kReceived);
  // c11 to c59 are 49 names, and the replaced cookie at the end makes 50. It appears as C10, the
  // newer spelling, though it matched c10 regardless of case.
  std::vector<std::string> expected;
  for (int i = 11; i < 60; ++i) expected.push_back("c" + std::to_string(i));
  expected.push_back("C10");
  EXPECT_EQ(Names(store), expected);

  // 50 a domain over 70 domains: the first domains' cookies make way.
  for (int domain = 0; domain < 70; ++domain) {
    // Exactly 50 a domain, so the bound on one domain removes nothing and only the bound on the
    // whole store is at work. With the 50 of site.ru, 70 * 50 + 50 = 3550 cookies are offered.
    for (int i = 0; i < 50; ++i) {
      store.Store("d" + std::to_string(i) + "=1; Path=/", "d" + std::to_string(domain) + ".ru", "/",
                  kReceived);
    }
  }
  EXPECT_EQ(store.Cookies().size(), CookieStore::kMaxCookies);
  // site.ru was stored first and goes first, followed by d0 to d9. The 60 domains from d10 to d69
  // hold at most 3000 cookies. The border between d9 and d10 depends on kMaxCookies and has to
  // move with it.
  EXPECT_EQ(store.CookieHeader("site.ru", "/", kReceived), "");
  EXPECT_EQ(store.CookieHeader("d9.ru", "/", kReceived), "");
  EXPECT_NE(store.CookieHeader("d10.ru", "/", kReceived), "");
  EXPECT_NE(store.CookieHeader("d69.ru", "/", kReceived), "");
}

}  // namespace
}  // namespace keepstow
