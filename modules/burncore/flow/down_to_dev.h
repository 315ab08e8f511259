/* The main-stage package burn: prepares the device (parameters, identity data, storage scan),
   settles the chip's security state against the package, loads the partition table, formats the
   storage when asked, writes the firmware partitions, both boot stages and the GPT, verifies what
   it wrote, runs the package's end programs and reports every step to the tool's window.

   Every failing step sends its error message before the flow returns (211 "pom err" where the
   step has no code of its own), and the flow's own record of what it wrote (burn_record) lives
   for the length of the call. */
#pragma once

#include "dorvat_para.h"

#include <if_center.h>

/* 0 when the burn succeeded (DORVAT_SUCCESS was sent), else the line of the failure. center is
   the stage's interface center with the engine's modules loaded. */
int DorvatDownToDev(dorvat_thread_para *para, interface_center *center);
