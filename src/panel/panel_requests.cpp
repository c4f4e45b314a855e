/*
 * Builds the URLs of the panel's sign-in and backup requests; the caller's origin settles scheme,
 * host and port, so only the path and query are fixed here. Nothing is sent from here.
 */
#include "panel/panel_requests.h"

#include <utility>
#include <vector>

#include "base/win1251.h"

namespace keepstow {
namespace {

HttpUrl PanelUrl(const PanelOrigin& panel, std::string path,
                 const std::vector<QueryParameter>& query = {}) {
  return MakeHttpUrl(panel.tls ? "https" : "http", panel.host, panel.port, std::move(path), query);
}

}  // namespace

HttpUrl LoginRequest(const PanelOrigin& panel, const Win1251Text& login,
                     const Win1251Text& password) {
  return PanelUrl(panel, "/login/",
                  {{"user", Utf8FromWin1251(login)}, {"pass", Utf8FromWin1251(password)}});
}

HttpUrl BackupRequest(const PanelOrigin& panel) {
  return PanelUrl(panel, "/getbackup/backup.tar.gz");
}

}  // namespace keepstow
