#pragma once

#include <string>

namespace keepstow {

// What a backup run drives on screen. The window and the console runner provide it.
// Texts are Windows-1251 bytes.
class RunDisplay {
 public:
  virtual ~RunDisplay() = default;
  virtual int ListedSiteCount() = 0;
  virtual void ClearLog() = 0;
  virtual void AppendLog(const std::string& line) = 0;
  virtual void SetTitle(const std::string& text) = 0;
  virtual void SetCommandsEnabled(bool on) = 0;
  virtual void PumpEvents() = 0;
};

}  // namespace keepstow
