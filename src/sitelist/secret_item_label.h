#pragma once

#include <QMap>
#include <QString>
#include <chrono>

namespace keepstow {

// Gives every unlocked item of the desktop's Secret Service whose attributes include all of
// `attributes` the label a keyring manager lists it by, as far as it can within the limit:
// no Secret Service on the session bus, no match, a refusal or no answer leave the items as
// they are. Waits in a local event loop, as the credential store's jobs do, so a window stays
// alive.
void LabelSecretItems(const QMap<QString, QString>& attributes, const QString& label,
                      std::chrono::milliseconds timeLimit);

// True when the Secret Service holds an item with all of `attributes` that is locked: the
// credential store reads such an item as missing, which would blame the wrong thing.
bool SecretItemLocked(const QMap<QString, QString>& attributes,
                      std::chrono::milliseconds timeLimit);

}  // namespace keepstow
