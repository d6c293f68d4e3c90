#pragma once
// This thread's CPU time, for ratios timed on a shared machine: what others
// running there do counts only through the caches.

#include <ctime>

namespace bench {

template <class Work> double thread_cpu_seconds(Work&& work) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
}

} // namespace bench
