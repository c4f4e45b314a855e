#include "panel/control_panel_session.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "base/ascii_text.h"
#include "base/win1251.h"
#include "http/content_decoding.h"
#include "http/http_request.h"
#include "http/http_response_reader.h"
#include "http/http_text.h"
#include "http/http_url.h"
#include "http/percent_encoding.h"
#include "http/session_connection.h"
#include "http/session_errors.h"

namespace keepstow {
namespace {

// The first request and at most 14 redirected ones.
constexpr int kMaxRequests = 15;
// "100 Continue" answers ahead of the real one; a panel that sends them without end would
// otherwise hold the request for ever.
constexpr int kMaxInterimResponses = 10;

// Only a 3xx status moves the request on; a Location on any other answer (a 200 that carries
// one) is noise, and following it would throw away a good archive.
bool IsRedirection(const ResponseHead& head) {
  return head.code >= 300 && head.code <= 399 && head.code != 304;
}

// The panel closed or reset the connection, or it was gone when the request was written.
bool PeerLeftUnanswered(const KeepstowError& failure) {
  if (dynamic_cast<const ConnectionClosedGracefully*>(&failure)) return true;
  const auto* socket = dynamic_cast<const SocketError*>(&failure);
  return socket && (socket->Number() == socket_errors::kConnectionReset ||
                    socket->Number() == socket_errors::kBrokenPipe);
}

}  // namespace

class ControlPanelSession::Impl {
 public:
  explicit Impl(const SessionSettings& settings)
      : siteTimeLimit_(settings.siteTimeLimit),
        connection_(settings.timeLimit),
        reader_(connection_) {}

  // One operation of the site: the request and the redirections it leads to. Without a sink
  // the final body is read and dropped.
  void Perform(const std::string& site, const std::string& firstUrl, BodySink* sink,
               const ControlPanelSession& events) {
    std::string url = firstUrl;
    for (int request = 1;; ++request) {
      const HttpUrl target = CheckedUrl(url);
      KeepSiteOnTls(site, url, target);
      const ResponseHead head = Exchange(target, sink, events);
      if (IsRedirection(head)) {
        const auto location = head.Header("Location");
        if (!location || location->empty()) throw HttpStatusError(head.statusLine, head.code);
        if (request == kMaxRequests) throw KeepstowError("Maximum redirection reached");
        // A control byte would go into the next request line as it stands: a CR there splits
        // the request and lets the panel write headers of its own into it.
        if (HoldsControlByte(*location)) {
          throw KeepstowError("Invalid redirection address: " + VisibleText(*location));
        }
        url = ResolveLocation(target, *location);
        continue;
      }
      if (head.code >= 200 && head.code <= 299) return;
      throw HttpStatusError(head.statusLine, head.code);
    }
  }

  void WhileWaiting(std::function<void()> hook) { connection_.WhileWaiting(std::move(hook)); }

  void StartSiteClock() {
    connection_.SetDeadline(SessionConnection::Clock::now() + siteTimeLimit_);
  }
  bool SiteClockRuns() const { return connection_.Deadline().has_value(); }
  void StopSiteClock() { connection_.SetDeadline(std::nullopt); }

  bool ChannelChosen(const std::string& site) const {
    return tlsOrigins_.contains(site) || plainAfterTry_.contains(site);
  }
  bool WentPlainAfterTry(const std::string& site) const { return plainAfterTry_.contains(site); }
  // A window's session outlives its runs: each visit of a site chooses afresh.
  void ForgetChannels() noexcept {
    tlsOrigins_.clear();
    plainAfterTry_.clear();
  }

  // The site goes on over TLS when the port answers with a certificate that passes; over plain
  // HTTP when nothing there speaks TLS at all. A refused certificate ends the site: whoever
  // answers may be listening in, and the plain port is no safer.
  void TryTls(const std::string& site, const std::string& host, std::uint16_t port,
              std::chrono::milliseconds limit) {
    Disconnect();
    try {
      connection_.Open(Channel::Tls, host, port, limit);
      tlsOrigins_[site] = "https://" + host + ":" + std::to_string(port);
    } catch (const CertificateRefused& refused) {
      throw KeepstowError(std::string(refused.what()) +
                          Win1251FromUtf8(". Если этот сайт можно открывать без шифрования, "
                                          "запишите его адрес как http://") +
                          host);
    } catch (const SocketError&) {
      plainAfterTry_.insert(site);
    } catch (const TlsHandshakeFailed&) {
      plainAfterTry_.insert(site);
    }
  }

  void Disconnect() noexcept {
    connection_.Close();
    reader_.Reset();
  }

  // The TLS origin a site was sent on to (or reached first), which its later requests use.
  std::optional<std::string> TlsOriginOf(const std::string& site) const {
    const auto found = tlsOrigins_.find(site);
    if (found == tlsOrigins_.end()) return std::nullopt;
    return found->second;
  }

  CookieStore cookies_;

 private:
  // Once a site talks TLS, its password and session cookie never go over plain HTTP again: a
  // panel that sends it back there is refused before a byte goes out.
  void KeepSiteOnTls(const std::string& site, const std::string& url, const HttpUrl& target) {
    if (target.scheme == "https") {
      tlsOrigins_[site] = target.Origin();
      return;
    }
    if (tlsOrigins_.contains(site)) {
      throw SiteError(Win1251FromUtf8("Сайт ") + site +
                      Win1251FromUtf8(" отправлен с защищённого соединения на адрес ") +
                      VisibleText(url) + Win1251FromUtf8(" без шифрования; переход отклонён"));
    }
  }

  static HttpUrl CheckedUrl(const std::string& url) {
    HttpUrl parsed = ParseHttpUrl(url);
    if (parsed.scheme != "http" && parsed.scheme != "https")
      throw KeepstowError("Unknown protocol: " + VisibleText(parsed.scheme));
    if (parsed.host.empty()) throw KeepstowError("Host is empty");
    return parsed;
  }

  // Sends one request and reads its response. A kept-alive connection that the panel closed
  // just as we reused it never saw the request: that one request goes once more on a new
  // connection, but never once a byte of the answer has come.
  ResponseHead Exchange(const HttpUrl& target, BodySink* sink, const ControlPanelSession& events) {
    // Opening fails with the connection closed and nothing read ahead.
    const bool reused = UseConnectionTo(target);
    const std::uint64_t readBefore = connection_.BytesRead();
    try {
      return ExchangeOnOpenConnection(target, sink, events);
    } catch (const KeepstowError& failure) {
      if (!reused || connection_.BytesRead() != readBefore || !PeerLeftUnanswered(failure)) throw;
    }
    UseConnectionTo(target);
    return ExchangeOnOpenConnection(target, sink, events);
  }

  // Sends the request and reads its response to the end. The body goes to the sink only when
  // it is the final success; any other body is dropped as it arrives.
  ResponseHead ExchangeOnOpenConnection(const HttpUrl& target, BodySink* sink,
                                        const ControlPanelSession& events) {
    try {
      connection_.WriteAll(BuildGetRequest(
          target, cookies_.CookieHeader(target.host, target.path, CookieStore::Clock::now(),
                                        ChannelOf(target))));
      connection_.WatchProgress();
      ResponseHead head = ReadHeadStoringCookies(target);
      for (int interim = 1; head.code == 100; ++interim) {
        if (interim > kMaxInterimResponses) throw KeepstowError("Too many interim responses");
        head = ReadHeadStoringCookies(target);
      }

      const bool keep =
          sink != nullptr && !IsRedirection(head) && head.code >= 200 && head.code <= 299;
      const std::unique_ptr<GzipContentSink> decoder =
          keep ? ContentDecoder(head.Header("Content-Encoding"), *sink) : nullptr;
      BodySink* const target = decoder ? decoder.get() : sink;
      if (keep && events.OnBodyStart) events.OnBodyStart(CountedBodyLength(head));
      const bool inStep = reader_.ReadBody(head, [&](const char* data, std::size_t size) {
        if (keep) target->Write(data, size);
        if (events.OnWork) events.OnWork(size);
      });
      if (decoder) decoder->Finish();
      connection_.StopWatchingProgress();
      // An interim answer other than 100 may be followed by more; the stream is out of step.
      const bool interim = head.code >= 101 && head.code <= 199;
      if (!inStep || interim || !head.AllowsReuse()) Disconnect();
      return head;
    } catch (...) {
      // Whatever failed mid-exchange left the stream in an unknown state.
      Disconnect();
      throw;
    }
  }

  static Channel ChannelOf(const HttpUrl& target) {
    return target.scheme == "https" ? Channel::Tls : Channel::Plain;
  }

  // True when the connection of an earlier request goes on being used.
  bool UseConnectionTo(const HttpUrl& target) {
    if (connection_.IsOpen() &&
        (connection_.Kind() != ChannelOf(target) || connection_.Host() != target.host ||
         connection_.Port() != target.port || reader_.HasBufferedBytes() ||
         connection_.PeerHasLeft())) {
      Disconnect();
    }
    if (connection_.IsOpen()) return true;
    reader_.Reset();
    connection_.Open(ChannelOf(target), target.host, target.port);
    return false;
  }

  ResponseHead ReadHeadStoringCookies(const HttpUrl& target) {
    ResponseHead head = reader_.ReadHead();
    for (const auto& [name, value] : head.headers) {
      if (SameText(name, "Set-Cookie") || SameText(name, "Set-Cookie2")) {
        cookies_.Store(value, target.host, target.path);
      }
    }
    return head;
  }

  std::chrono::milliseconds siteTimeLimit_;
  SessionConnection connection_;
  HttpResponseReader reader_;
  std::map<std::string, std::string> tlsOrigins_;  // by the site's address as listed
  std::set<std::string> plainAfterTry_;
};

ControlPanelSession::ControlPanelSession(SessionSettings settings)
    : impl_(std::make_unique<Impl>(settings)), settings_(settings) {}

ControlPanelSession::~ControlPanelSession() = default;

void ControlPanelSession::SignIn(const std::string& URL, const std::string& Login,
                                 const std::string& Password) {
  impl_->StartSiteClock();
  ChooseChannel(URL);
  // The login page is of no interest: it is dropped as it arrives, so that its size is
  // never a matter of memory.
  impl_->Perform(URL, LoginURL(URL, Login, Password), nullptr, *this);
}

void ControlPanelSession::FetchBackup(const std::string& URL, BodySink& file) {
  if (!impl_->SiteClockRuns()) impl_->StartSiteClock();
  struct ClockStop {
    Impl& impl;
    ~ClockStop() { impl.StopSiteClock(); }
  } const stop{*impl_};
  ChooseChannel(URL);
  impl_->Perform(URL, BackupURL(URL), &file, *this);
}

void ControlPanelSession::WhileWaiting(std::function<void()> hook) {
  impl_->WhileWaiting(std::move(hook));
}

void ControlPanelSession::Disconnect() {
  impl_->Disconnect();
  impl_->ForgetChannels();
}

CookieStore& ControlPanelSession::Cookies() {
  return impl_->cookies_;
}

bool ControlPanelSession::WentPlainAfterTlsTry(const std::string& URL) const {
  return impl_->WentPlainAfterTry(URL);
}

void ControlPanelSession::ChooseChannel(const std::string& URL) {
  if (impl_->ChannelChosen(URL)) return;
  const SiteAddress address = ParseSiteAddress(URL);
  // Only a bare host: an address with a scheme or a port says how to reach the panel.
  if (address.scheme != SiteScheme::Unstated || address.port) return;
  impl_->TryTls(URL, address.host, settings_.tlsPort, settings_.tlsTryLimit);
}

std::string ControlPanelSession::PanelOrigin(const std::string& URL) const {
  if (std::optional<std::string> tls = impl_->TlsOriginOf(URL)) return *std::move(tls);
  const SiteAddress address = ParseSiteAddress(URL);
  const std::uint16_t port =
      address.port.value_or(address.Tls() ? settings_.tlsPort : settings_.port);
  return (address.Tls() ? "https://" : "http://") + address.host + ":" + std::to_string(port);
}

std::string ControlPanelSession::LoginURL(const std::string& URL, const std::string& Login,
                                          const std::string& Password) const {
  return PanelOrigin(URL) + "/login/?user=" + PercentEncoded(Login) +
         "&pass=" + PercentEncoded(Password);
}

std::string ControlPanelSession::BackupURL(const std::string& URL) const {
  return PanelOrigin(URL) + "/getbackup/backup.tar.gz";
}

}  // namespace keepstow
