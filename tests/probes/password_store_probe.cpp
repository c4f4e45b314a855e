// Stores one password through the real credential store and prints the outcome: the tests
// run it in an environment where no store can be reached.
#include <QCoreApplication>
#include <iostream>

#include "sitelist/errors.h"
#include "sitelist/keychain_password_store.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    keepstow::KeychainPasswordStore store(std::chrono::seconds(20));
    store.StoreSitePassword("probe.example", "probe-password");
    std::cout << "stored\n";
    return 0;
  } catch (const keepstow::KeepstowError& e) {
    std::cout << e.what() << '\n';
    return 1;
  }
}
