/* The loader stage as the interface's slot 2 runs it (loader/pol_stage.h holds its steps). */
#pragma once

#include "dorvat_para.h"

/* Modules, working copy, package, device, the steps and the clean-up; every failure reaches the
   tool as one error message. 0, or the source line number of the failure. */
int pol_stage_entry(dorvat_thread_para *para);
