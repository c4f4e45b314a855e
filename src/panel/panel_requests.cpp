#include "panel/panel_requests.h"

#include <utility>
#include <vector>

namespace keepstow {
namespace {

HttpUrl PanelUrl(const PanelOrigin& panel, std::string path,
                 const std::vector<QueryParameter>& query = {}) {
  return MakeHttpUrl(panel.tls ? "https" : "http", panel.host, panel.port, std::move(path), query);
}

}  // namespace

HttpUrl LoginRequest(const PanelOrigin& panel, const std::string& login,
                     const std::string& password) {
  return PanelUrl(panel, "/login/", {{"user", login}, {"pass", password}});
}

HttpUrl BackupRequest(const PanelOrigin& panel) {
  return PanelUrl(panel, "/getbackup/backup.tar.gz");
}

}  // namespace keepstow
