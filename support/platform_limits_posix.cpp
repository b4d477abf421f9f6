#include <sys/resource.h>

#include "support/platform.h"

namespace drelvan {

bool MemoryUnlimited() {
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    }
    return true;
}

}  // namespace drelvan
