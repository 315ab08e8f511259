// Where the transfer benchmarks run: this program on one processor and the process it talks to on
// another, the same two for the device host and for the raw peer. Left to the scheduler, a
// conversation of two processes sometimes shares one processor and sometimes wakes an idle one,
// and on a virtual machine the two cost several times apart, which would decide a comparison.
#pragma once

#include <sys/types.h>

namespace bench {

struct cpu_pair_s {
  int own = -1;   // this program's thread
  int peer = -1;  // the other process
};

// The two idlest of the processors this program may run on (run it under taskset to choose
// among fewer); both -1 when it may run on one only.
cpu_pair_s cpu_pair();
// Keeps the calling thread on the processor (nothing for -1).
void pin_thread(int cpu);
// Keeps every thread of the process on the processor, and so the threads they start later.
void pin_process(pid_t pid, int cpu);

}  // namespace bench
