/* The loader stage as the interface's slot 2 runs it (loader/pol_stage.h holds its steps). */
#pragma once

#include "dorvat_para.h"

/* Modules, working copy, package, device, the steps and the clean-up; every failure reaches the
   tool as one error message. 0, or the source line number of the failure. */
int pol_stage_entry(dorvat_thread_para *para);
/* A test variant called by nothing: the block dumped into the log, "OPT" of param_cfg read in its
   JSON form, pom_init_item run (argument 0) and 2000 ms later pom_main_item (argument 1); no
   plug_cfg, parameters, DRAM step, run flags, disconnect or progress messages. A failure sends
   error 207 as the stage does. 0, or the source line number of the failure. */
int DorvatPolEntry_test(dorvat_thread_para *para);
