#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace keepstow::testing {

// The demo control panel as a child process; stopped with SIGTERM. Listens on listenAddress
// ("127.0.0.1:0" picks a free port).
class DemoPanelProcess {
 public:
  DemoPanelProcess(const std::string& program, std::vector<std::string> args,
                   const std::string& listenAddress = "127.0.0.1:0");
  ~DemoPanelProcess() { Stop(); }
  DemoPanelProcess(const DemoPanelProcess&) = delete;
  DemoPanelProcess& operator=(const DemoPanelProcess&) = delete;

  // 0 when the panel did not come up; then FirstLine() and Log() tell why.
  int Port() const { return port_; }
  const std::string& FirstLine() const { return firstLine_; }

  // Stops the panel (if it still runs) and returns its wait status.
  int Stop();
  std::string Log() const;

 private:
  TempFolder folder_;
  std::string log_;
  pid_t pid_ = 0;
  int status_ = 0;
  int port_ = 0;
  std::string firstLine_;
};

}  // namespace keepstow::testing
