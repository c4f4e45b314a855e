#pragma once

#include <QMap>
#include <QString>
#include <chrono>

namespace keepstow {

// Gives every item of the desktop's Secret Service whose attributes include all of
// `attributes` the label a keyring manager lists it by. True when at least one item matched
// and each of them took the label; false when there is no Secret Service on the session bus,
// nothing matched, an item is locked or refused, or the service did not answer within the
// limit. Waits in a local event loop, as the credential store's jobs do, so a window stays alive.
bool LabelSecretItems(const QMap<QString, QString>& attributes, const QString& label,
                      std::chrono::milliseconds timeLimit);

}  // namespace keepstow
