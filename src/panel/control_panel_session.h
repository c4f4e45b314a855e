#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/win1251_text.h"
#include "http/body_sink.h"
#include "http/byte_range.h"
#include "http/cookie_store.h"
#include "http/download_rate_limit.h"
#include "http/name_lookup.h"
#include "site/site_address.h"

namespace keepstow {

struct SessionSettings {
  std::uint16_t port = kPanelPort;
  // How long to wait for a name lookup, a connection or the next data before giving up.
  // Generous, because a control panel may pack a large site before the first byte of the
  // archive; it matches the usual web server's own limit on a silent connection. Once a
  // response has begun, each 1 KiB of it must also come within this time.
  std::chrono::milliseconds timeLimit = std::chrono::minutes(5);
  // For an "https://HOST" address that names no port, and the first try of a bare "HOST".
  std::uint16_t tlsPort = kPanelTlsPort;
  // The most one site may take, from signing in to the archive's last byte, however steadily
  // the panel sends: a panel that drips a little now and then cannot hold a nightly run into
  // the next night.
  std::chrono::milliseconds siteTimeLimit = std::chrono::hours(12);
  // How long the first try of a bare "HOST" waits for its TLS port to answer before going on
  // over plain HTTP.
  std::chrono::milliseconds tlsTryLimit = std::chrono::seconds(10);
  // A stop requested here, from any thread, breaks off the request under way at once (a name
  // lookup, a connection, a TLS handshake, a wait for the panel or for the body): the call
  // raises RunStopped, and so does every later one.
  std::stop_token stop{};
  // How host names are found: the system's resolver unless one is given.
  NameLookup lookup{};
  // The rate that the sessions of a run share (--limit-rate), if any.
  std::shared_ptr<DownloadRateLimit> rateLimit{};
};

// Talks to a site's control panel over HTTP/1.1: signs in and fetches the site's backup.
// Synchronous, on the caller's thread. Failures raise KeepstowError with the user-visible
// message; no message shows a request's query, which carries the login and the password.
//
// A session visits one site at a time (a run makes one per site). A call for another site than
// the one before begins a visit of its own: nothing of the other site's (connection, channel,
// cookie) goes with it.
class ControlPanelSession {
 public:
  explicit ControlPanelSession(SessionSettings settings = {});
  ~ControlPanelSession();
  ControlPanelSession(const ControlPanelSession&) = delete;
  ControlPanelSession& operator=(const ControlPanelSession&) = delete;

  // SignIn starts the site's time limit afresh; FetchBackup ends it (and starts it when no
  // SignIn came first). Past it, a call fails as timed out.
  void SignIn(const SiteAddress& site, const Win1251Text& login, const Win1251Text& password);
  // With rest, asks for the rest of an archive whose transfer was cut: the panel answers with
  // that rest (206) or, when the archive is no longer the one cut, with the whole (200);
  // OnBodyHead tells which before a byte goes to the file.
  void FetchBackup(const SiteAddress& site, BodySink& file, const RestRequest* rest = nullptr);
  // Closes the connection and ends the visit: the next request chooses its channel again (a
  // TLS try, or the https:// origin it was sent on to is forgotten).
  void Disconnect();

  // Raised after each stored piece of a body, with that piece's size.
  std::function<void(std::size_t bytes)> OnWork;
  // Raised with the head of the answer whose body goes to the file, before any of it is read;
  // throwing refuses the answer.
  std::function<void(const ResponseHead& head)> OnBodyHead;
  // Raised when the body that goes to the file begins, with the length the panel announced
  // (none when it sends the body in chunks or until it closes the connection).
  std::function<void(std::optional<std::uint64_t> length)> OnBodyStart;
  // Raised right before the login request, password and all, goes out over plain HTTP because
  // the TLS try of a site written as a bare host found no TLS there; whatever then comes of
  // the request (a failure, a time-out, a redirection). Never for "http://HOST" or
  // "HOST:PORT": there the user chose plain HTTP. Throwing keeps the request from going out.
  std::function<void()> OnPlainPassword;

  CookieStore& Cookies();

  // True when the site of the visit, written as a bare host, went on over plain HTTP because
  // nothing on its TLS port spoke TLS: its password went unencrypted.
  bool WentPlainAfterTlsTry() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace keepstow
