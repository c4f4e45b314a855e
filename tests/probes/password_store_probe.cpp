// Stores one password through the real credential store and prints the outcome: the tests
// run it in an environment where no store can be reached.
//
// "late": the store's session bus is a socket that takes the connection and never answers, so
// the store gives up at its limit; then the socket closes and the backend answers the
// abandoned call. The program must live through that answer.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <cstring>
#include <iostream>

#include "base/errors.h"
#include "base/unique_fd.h"
#include "sitelist/keychain_password_store.h"

namespace {

// A listening socket that never accepts: a client's connection waits in its queue.
class SilentBus {
 public:
  explicit SilentBus(const QString& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    std::memcpy(address.sun_path, bytes.constData(),
                std::min<size_t>(bytes.size(), sizeof address.sun_path - 1));
    if (bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_.Get(), 4) != 0) {
      throw std::runtime_error("cannot listen");
    }
  }
  // Drops the waiting connection, which the client sees as a reset.
  void Close() { fd_.Reset(); }

 private:
  keepstow::UniqueFd fd_;
};

int StoreOnce() {
  try {
    keepstow::KeychainPasswordStore store(std::chrono::seconds(20));
    store.StoreSitePassword(keepstow::Win1251Text("probe.example"), keepstow::Win1251Text("probe"),
                            keepstow::Win1251Text("probe-password"));
    std::cout << "stored\n";
    return 0;
  } catch (const keepstow::KeepstowError& e) {
    std::cout << e.what() << '\n';
    return 1;
  }
}

int AnswerAfterTheLimit() {
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/bus");
  SilentBus bus(path);
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).toLocal8Bit());
  try {
    keepstow::KeychainPasswordStore impatient(std::chrono::milliseconds(200));
    impatient.StoreSitePassword(keepstow::Win1251Text("probe.example"),
                                keepstow::Win1251Text("probe"),
                                keepstow::Win1251Text("probe-password"));
    std::cout << "answered in time\n";
    return 1;
  } catch (const keepstow::KeepstowError& e) {
    std::cout << e.what() << '\n';
  }
  bus.Close();
  // The answer to the abandoned call comes in while a second call waits for its own.
  try {
    keepstow::KeychainPasswordStore patient(std::chrono::seconds(20));
    patient.StoreSitePassword(keepstow::Win1251Text("probe.example"),
                              keepstow::Win1251Text("probe"),
                              keepstow::Win1251Text("probe-password"));
  } catch (const keepstow::KeepstowError& e) {
    std::cout << e.what() << '\n';
  }
  const QDeadlineTimer settle(500);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::cout << "survived\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "late") == 0) return AnswerAfterTheLimit();
  return StoreOnce();
}
