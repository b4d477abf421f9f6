#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support/platform.h"

namespace drelvan {

bool MemoryUnlimited() {
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    }
    return true;
}

unsigned ProcessorsAvailable() {
#ifdef CPU_COUNT
    // The processors this program may run on, where the host can say (an affinity
    // mask set by the user narrows them).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace drelvan
