#pragma once

namespace keepstow {

// How a connection carries its bytes: part of its identity, and what decides whether a Secure
// cookie may travel on it.
enum class Channel { Plain, Tls };

}  // namespace keepstow
