#include "app/common/no_core_dump.h"

#include <sys/prctl.h>

namespace keepstow {

void KeepMemoryPrivate() {
  // Cannot fail for the values used here; there is nothing to report.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace keepstow
