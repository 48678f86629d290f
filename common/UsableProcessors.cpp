/*
 * Counts the processors this process may run on, from its affinity mask or else the hardware
 * count, never below one.
 */
#include "common/UsableProcessors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace Quor::Common {

unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace Quor::Common
