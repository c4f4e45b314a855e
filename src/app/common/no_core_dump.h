#pragma once

namespace keepstow {

// The process holds site passwords and session cookies in memory: no core file may catch
// them, and no other program of the same user may read its memory through ptrace or /proc.
void KeepMemoryPrivate();

}  // namespace keepstow
