#include "backup/control_panel_session.h"

#include <algorithm>
#include <cctype>

#include "http/http_request.h"
#include "http/http_response_reader.h"
#include "http/http_text.h"
#include "http/http_url.h"
#include "http/session_connection.h"
#include "http/session_errors.h"

namespace keepstow {
namespace {

// The first request and at most 14 redirected ones.
constexpr int kMaxRequests = 15;
// "100 Continue" answers ahead of the real one; a panel that sends them without end would
// otherwise hold the request for ever.
constexpr int kMaxInterimResponses = 10;

bool IsRedirection(const ResponseHead& head) {
  const auto location = head.Header("Location");
  return (head.code >= 300 && head.code <= 399 && head.code != 304) ||
         (location && !location->empty());
}

// A control character would go into the next request line as it stands: a CR there splits
// the request and lets the panel write headers of its own into it.
bool HoldsControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

class ControlPanelSession::Impl {
 public:
  explicit Impl(const SessionSettings& settings)
      : connection_(settings.timeLimit), reader_(connection_) {}

  // One operation: the request and the redirections it leads to. Without a sink the final
  // body is read and dropped.
  void Perform(const std::string& firstUrl, BodySink* sink, const ControlPanelSession& events) {
    std::string url = firstUrl;
    for (int request = 1;; ++request) {
      const HttpUrl target = CheckedUrl(url);
      const ResponseHead head = Exchange(target, sink, events);
      if (IsRedirection(head)) {
        const auto location = head.Header("Location");
        if (!location || location->empty()) throw HttpStatusError(head.statusLine, head.code);
        if (request == kMaxRequests) throw KeepstowError("Maximum redirection reached");
        if (HoldsControlCharacter(*location)) {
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

  void Disconnect() noexcept {
    connection_.Close();
    reader_.Reset();
  }

  CookieStore cookies_;

 private:
  static HttpUrl CheckedUrl(const std::string& url) {
    HttpUrl parsed = ParseHttpUrl(url);
    if (parsed.scheme != "http" && parsed.scheme != "https")
      throw KeepstowError("Unknown protocol: " + VisibleText(parsed.scheme));
    if (parsed.host.empty()) throw KeepstowError("Host is empty");
    return parsed;
  }

  // Sends one request and reads its response to the end. The body goes to the sink only
  // when it is the final success; any other body is dropped as it arrives.
  ResponseHead Exchange(const HttpUrl& target, BodySink* sink, const ControlPanelSession& events) {
    try {
      UseConnectionTo(target);
      connection_.WriteAll(
          BuildGetRequest(target, cookies_.CookieHeader(target.host, target.path,
                                                        CookieStore::Clock::now(),
                                                        ChannelOf(target))));
      connection_.WatchProgress();
      ResponseHead head = ReadHeadStoringCookies(target);
      for (int interim = 1; head.code == 100; ++interim) {
        if (interim > kMaxInterimResponses) throw KeepstowError("Too many interim responses");
        head = ReadHeadStoringCookies(target);
      }

      const bool keep =
          sink != nullptr && !IsRedirection(head) && head.code >= 200 && head.code <= 299;
      if (keep && events.OnBodyStart) events.OnBodyStart(CountedBodyLength(head));
      const bool inStep = reader_.ReadBody(head, [&](const char* data, std::size_t size) {
        if (keep) sink->Write(data, size);
        if (events.OnWork) events.OnWork(size);
      });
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

  void UseConnectionTo(const HttpUrl& target) {
    if (connection_.IsOpen() &&
        (connection_.Kind() != ChannelOf(target) || connection_.Host() != target.host ||
         connection_.Port() != target.port || reader_.HasBufferedBytes() ||
         connection_.PeerHasLeft())) {
      Disconnect();
    }
    if (!connection_.IsOpen()) {
      reader_.Reset();
      connection_.Open(ChannelOf(target), target.host, target.port);
    }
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

  SessionConnection connection_;
  HttpResponseReader reader_;
};

ControlPanelSession::ControlPanelSession(SessionSettings settings)
    : impl_(std::make_unique<Impl>(settings)), settings_(settings) {}

ControlPanelSession::~ControlPanelSession() = default;

void ControlPanelSession::SignIn(const std::string& URL, const std::string& Login,
                                 const std::string& Password) {
  // The login page is of no interest: it is dropped as it arrives, so that its size is
  // never a matter of memory.
  impl_->Perform(LoginURL(URL, Login, Password), nullptr, *this);
}

void ControlPanelSession::FetchBackup(const std::string& URL, BodySink& file) {
  impl_->Perform(BackupURL(URL), &file, *this);
}

void ControlPanelSession::WhileWaiting(std::function<void()> hook) {
  impl_->WhileWaiting(std::move(hook));
}

void ControlPanelSession::Disconnect() {
  impl_->Disconnect();
}

CookieStore& ControlPanelSession::Cookies() {
  return impl_->cookies_;
}

std::string ControlPanelSession::PanelOrigin(const std::string& URL) const {
  const SiteAddress address = ParseSiteAddress(URL);
  const std::uint16_t port =
      address.port.value_or(address.Tls() ? settings_.tlsPort : settings_.port);
  return (address.Tls() ? "https://" : "http://") + address.host + ":" + std::to_string(port);
}

std::string ControlPanelSession::LoginURL(const std::string& URL, const std::string& Login,
                                          const std::string& Password) const {
  return PanelOrigin(URL) + "/login/?user=" + Login + "&pass=" + Password;
}

std::string ControlPanelSession::BackupURL(const std::string& URL) const {
  return PanelOrigin(URL) + "/getbackup/backup.tar.gz";
}

}  // namespace keepstow
