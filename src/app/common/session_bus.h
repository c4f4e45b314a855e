#pragma once

namespace keepstow {

// A job started by cron knows nothing of the user's session bus, so the password store cannot
// be reached although it runs. When DBUS_SESSION_BUS_ADDRESS is unset and
// $XDG_RUNTIME_DIR/bus (else /run/user/<uid>/bus) is a socket that belongs to this user, the
// variable is set to it. Call before anything starts D-Bus.
void FindSessionBus();

}  // namespace keepstow
