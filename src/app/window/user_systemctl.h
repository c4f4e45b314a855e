#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace keepstow {

// What one `systemctl --user` command came to.
struct SystemctlOutcome {
  bool ok = false;
  QString output;  // its standard output
  QString error;   // why it failed, in one line: systemctl's own words where it gave any
  bool timedOut = false;
};

// Runs `systemctl --user` commands without blocking the event loop, each within a time
// limit after which it is killed and counts as failed.
class UserSystemctl : public QObject {
 public:
  UserSystemctl(QString program, QProcessEnvironment environment, std::chrono::milliseconds limit,
                QObject* parent);
  ~UserSystemctl() override;
  UserSystemctl(const UserSystemctl&) = delete;
  UserSystemctl& operator=(const UserSystemctl&) = delete;

  // Starts `program --user arguments`; done is called once, from the event loop, unless this
  // object goes first.
  void Run(const QStringList& arguments, std::function<void(const SystemctlOutcome&)> done);

  // "systemctl --user enable --now keepstow-run.timer", for messages.
  static QString CommandLine(const QStringList& arguments);

 private:
  QString program_;
  QProcessEnvironment environment_;
  std::chrono::milliseconds limit_;
};

}  // namespace keepstow
