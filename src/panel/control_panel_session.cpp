#include "panel/control_panel_session.h"

#include <map>
#include <set>

#include "base/win1251.h"
#include "http/http_client.h"
#include "http/http_text.h"
#include "http/http_url.h"
#include "http/session_errors.h"
#include "panel/panel_requests.h"

namespace keepstow {

class ControlPanelSession::Impl {
 public:
  explicit Impl(const SessionSettings& settings)
      : siteTimeLimit_(settings.siteTimeLimit), client_(settings.timeLimit, settings.stop) {}

  // One operation of the site: the request and the redirections it leads to. Without a sink
  // the final body is read and dropped.
  void Perform(const std::string& site, const HttpUrl& url, BodySink* sink) {
    client_.Get(url, sink, [&](const HttpUrl& target, const std::string& written) {
      KeepSiteOnTls(site, target, written);
    });
  }

  HttpClient& Client() { return client_; }

  void StartSiteClock() { client_.SetDeadline(SessionConnection::Clock::now() + siteTimeLimit_); }
  bool SiteClockRuns() const { return client_.Deadline().has_value(); }
  void StopSiteClock() { client_.SetDeadline(std::nullopt); }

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
    try {
      client_.Connect(Channel::Tls, host, port, limit);
      tlsOrigins_[site] = PanelOrigin{true, host, port};
    } catch (const CertificateRefused& refused) {
      throw KeepstowError(refused.Message() +
                          Win1251FromUtf8(". Если этот сайт можно открывать без шифрования, "
                                          "запишите его адрес как http://") +
                          Win1251Text::FromListBytes(host));
    } catch (const SocketError&) {
      plainAfterTry_.insert(site);
    } catch (const TlsHandshakeFailed&) {
      plainAfterTry_.insert(site);
    }
  }

  // The TLS origin a site was sent on to (or reached first), which its later requests use.
  std::optional<PanelOrigin> TlsOriginOf(const std::string& site) const {
    const auto found = tlsOrigins_.find(site);
    if (found == tlsOrigins_.end()) return std::nullopt;
    return found->second;
  }

 private:
  // Once a site talks TLS, its password and session cookie never go over plain HTTP again: a
  // panel that sends it back there is refused before a byte goes out.
  void KeepSiteOnTls(const std::string& site, const HttpUrl& target, const std::string& written) {
    if (target.scheme == "https") {
      tlsOrigins_[site] = PanelOrigin{true, target.host, target.port};
      return;
    }
    if (tlsOrigins_.contains(site)) {
      throw SiteError(Win1251FromUtf8("Сайт ") + Win1251Text::FromListBytes(site) +
                      Win1251FromUtf8(" отправлен с защищённого соединения на адрес ") +
                      VisibleText(written) + Win1251FromUtf8(" без шифрования; переход отклонён"));
    }
  }

  std::chrono::milliseconds siteTimeLimit_;
  HttpClient client_;
  std::map<std::string, PanelOrigin> tlsOrigins_;  // by the site's address as listed
  std::set<std::string> plainAfterTry_;
};

ControlPanelSession::ControlPanelSession(SessionSettings settings)
    : impl_(std::make_unique<Impl>(settings)), settings_(settings) {
  // Read at each call, so that they may be set at any time.
  impl_->Client().OnWork = [this](std::size_t bytes) {
    if (OnWork) OnWork(bytes);
  };
  impl_->Client().OnBodyStart = [this](std::optional<std::uint64_t> length) {
    if (OnBodyStart) OnBodyStart(length);
  };
}

ControlPanelSession::~ControlPanelSession() = default;

void ControlPanelSession::SignIn(const std::string& URL, const std::string& Login,
                                 const std::string& Password) {
  impl_->StartSiteClock();
  ChooseChannel(URL);
  // The login page is of no interest: it is dropped as it arrives, so that its size is
  // never a matter of memory.
  impl_->Perform(URL, LoginRequest(OriginOf(URL), Login, Password), nullptr);
}

void ControlPanelSession::FetchBackup(const std::string& URL, BodySink& file) {
  if (!impl_->SiteClockRuns()) impl_->StartSiteClock();
  struct ClockStop {
    Impl& impl;
    ~ClockStop() { impl.StopSiteClock(); }
  } const stop{*impl_};
  ChooseChannel(URL);
  impl_->Perform(URL, BackupRequest(OriginOf(URL)), &file);
}

void ControlPanelSession::Disconnect() {
  impl_->Client().Disconnect();
  impl_->ForgetChannels();
}

CookieStore& ControlPanelSession::Cookies() {
  return impl_->Client().Cookies();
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

PanelOrigin ControlPanelSession::OriginOf(const std::string& URL) const {
  if (std::optional<PanelOrigin> tls = impl_->TlsOriginOf(URL)) return *std::move(tls);
  const SiteAddress address = ParseSiteAddress(URL);
  const std::uint16_t port =
      address.port.value_or(address.Tls() ? settings_.tlsPort : settings_.port);
  return PanelOrigin{address.Tls(), address.host, port};
}

std::string ControlPanelSession::LoginURL(const std::string& URL, const std::string& Login,
                                          const std::string& Password) const {
  return LoginRequest(OriginOf(URL), Login, Password).Text();
}

std::string ControlPanelSession::BackupURL(const std::string& URL) const {
  return BackupRequest(OriginOf(URL)).Text();
}

}  // namespace keepstow
