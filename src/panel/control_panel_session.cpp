#include "panel/control_panel_session.h"

#include <utility>

#include "base/win1251.h"
#include "http/http_client.h"
#include "http/http_url.h"
#include "http/session_errors.h"
#include "http/shown_address.h"
#include "panel/panel_requests.h"

namespace keepstow {

class ControlPanelSession::Impl {
 public:
  explicit Impl(const SessionSettings& settings)
      : settings_(settings), client_(settings.timeLimit, settings.stop, settings.lookup) {
    if (settings.rateLimit) client_.LimitRate(settings.rateLimit);
  }

  HttpClient& Client() { return client_; }

  // A site other than the last one's starts from nothing: were its channel or cookies those of
  // another site, its password could go where that site was sent.
  void Visit(const SiteAddress& site) {
    if (visited_ == site.text) return;
    EndVisit();
    StopSiteClock();
    client_.Cookies().Clear();
    visited_ = site.text;
  }

  // Closes the connection; the next request chooses its channel again.
  void EndVisit() noexcept {
    client_.Disconnect();
    tlsOrigin_.reset();
    plainAfterTry_ = false;
  }

  void StartSiteClock() {
    client_.SetDeadline(SessionConnection::Clock::now() + settings_.siteTimeLimit);
  }
  bool SiteClockRuns() const { return client_.Deadline().has_value(); }
  void StopSiteClock() { client_.SetDeadline(std::nullopt); }

  // A site written as a bare host talks TLS when its panel's TLS port does, else plain HTTP;
  // tried once per visit, before its first request. An address with a scheme or a port says
  // itself how to reach the panel.
  void ChooseChannel(const SiteAddress& site) {
    if (tlsOrigin_ || plainAfterTry_) return;
    if (site.scheme != SiteScheme::Unstated || site.port) return;
    TryTls(site);
  }

  // Scheme, host and port of the panel: the TLS origin the site reached or was sent on to,
  // else as its address says.
  PanelOrigin OriginOf(const SiteAddress& site) const {
    if (tlsOrigin_) return *tlsOrigin_;
    const std::uint16_t port = site.port.value_or(site.Tls() ? settings_.tlsPort : settings_.port);
    return PanelOrigin{site.Tls(), site.networkHost, port};
  }

  // One operation of the site: the request and the redirections it leads to. Without a sink
  // the final body is read and dropped. For a sign-in after the TLS try found none, the first
  // write over plain HTTP is announced.
  void Perform(const SiteAddress& site, const HttpUrl& url, BodySink* sink, bool signIn,
               const std::string& furtherLines = {}) {
    plainPasswordDue_ = signIn && plainAfterTry_;
    struct Due {
      bool& due;
      ~Due() { due = false; }
    } const clear{plainPasswordDue_};
    client_.Get(
        url, sink,
        [&](const HttpUrl& target, const std::string& written) {
          KeepSiteOnTls(site, target, written);
        },
        furtherLines);
  }

  // True once, right before the sign-in's request goes out over plain HTTP.
  bool PlainPasswordGoesOut(const HttpUrl& target) {
    return target.scheme == "http" && std::exchange(plainPasswordDue_, false);
  }

  bool WentPlainAfterTry() const { return plainAfterTry_; }

 private:
  // The site goes on over TLS when the port answers with a certificate that passes; over plain
  // HTTP when nothing there speaks TLS at all. A refused certificate ends the site: whoever
  // answers may be listening in, and the plain port is no safer.
  void TryTls(const SiteAddress& site) {
    try {
      client_.Connect(Channel::Tls, site.networkHost, settings_.tlsPort, settings_.tlsTryLimit);
      tlsOrigin_ = PanelOrigin{true, site.networkHost, settings_.tlsPort};
    } catch (const CertificateRefused& refused) {
      throw KeepstowError(refused.Message() +
                          Win1251FromUtf8(". Если этот сайт можно открывать без шифрования, "
                                          "запишите его адрес как http://") +
                          Win1251Text::FromListBytes(site.host));
    } catch (const SocketError&) {
      plainAfterTry_ = true;
    } catch (const TlsHandshakeFailed&) {
      plainAfterTry_ = true;
    }
  }

  // Once a site talks TLS, its password and session cookie never go over plain HTTP again: a
  // panel that sends it back there is refused before a byte goes out.
  void KeepSiteOnTls(const SiteAddress& site, const HttpUrl& target, const std::string& written) {
    if (target.scheme == "https") {
      tlsOrigin_ = PanelOrigin{true, target.host, target.port};
      return;
    }
    if (tlsOrigin_) {
      throw SiteError(Win1251FromUtf8("Сайт ") + Win1251Text::FromListBytes(site.text) +
                      Win1251FromUtf8(" отправлен с защищённого соединения на адрес ") +
                      ShownAddress(written) + Win1251FromUtf8(" без шифрования; переход отклонён"));
    }
  }

  SessionSettings settings_;
  HttpClient client_;
  std::optional<std::string> visited_;  // the site's address as listed
  std::optional<PanelOrigin> tlsOrigin_;
  bool plainAfterTry_ = false;
  bool plainPasswordDue_ = false;
};

ControlPanelSession::ControlPanelSession(SessionSettings settings)
    : impl_(std::make_unique<Impl>(settings)) {
  // Read at each call, so that they may be set at any time.
  impl_->Client().OnWork = [this](std::size_t bytes) {
    if (OnWork) OnWork(bytes);
  };
  impl_->Client().OnBodyHead = [this](const ResponseHead& head) {
    if (OnBodyHead) OnBodyHead(head);
  };
  impl_->Client().OnBodyStart = [this](std::optional<std::uint64_t> length) {
    if (OnBodyStart) OnBodyStart(length);
  };
  impl_->Client().OnSending = [this](const HttpUrl& target) {
    if (impl_->PlainPasswordGoesOut(target) && OnPlainPassword) OnPlainPassword();
  };
}

ControlPanelSession::~ControlPanelSession() = default;

void ControlPanelSession::SignIn(const SiteAddress& site, const Win1251Text& login,
                                 const Win1251Text& password) {
  impl_->Visit(site);
  impl_->StartSiteClock();
  impl_->ChooseChannel(site);
  // The login page is of no interest: it is dropped as it arrives, so that its size is
  // never a matter of memory.
  impl_->Perform(site, LoginRequest(impl_->OriginOf(site), login, password), nullptr, true);
}

void ControlPanelSession::FetchBackup(const SiteAddress& site, BodySink& file,
                                      const RestRequest* rest) {
  impl_->Visit(site);
  if (!impl_->SiteClockRuns()) impl_->StartSiteClock();
  struct ClockStop {
    Impl& impl;
    ~ClockStop() { impl.StopSiteClock(); }
  } const stop{*impl_};
  impl_->ChooseChannel(site);
  impl_->Perform(site, BackupRequest(impl_->OriginOf(site)), &file, false,
                 rest ? RestHeaderLines(*rest) : std::string());
}

void ControlPanelSession::Disconnect() {
  impl_->EndVisit();
}

CookieStore& ControlPanelSession::Cookies() {
  return impl_->Client().Cookies();
}

bool ControlPanelSession::WentPlainAfterTlsTry() const {
  return impl_->WentPlainAfterTry();
}

}  // namespace keepstow
