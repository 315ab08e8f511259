/* The partition defaults that the package's "SYS" parameters give a storage type, in place of
   the built-in row of get_mbr_item. */
#pragma once

#include "dorvat_para.h"
#include "storage_types.h"

#include <if_center.h>

#include <stdint.h>

/* Reads "SYS" of the work folder's param_cfg into the "prv_cfg" item of the block's data item
   list and points *out at the storage type's group there (7: byte 248, 6: 288, 3 and 4: 328,
   2: 368). A line number when there is no list, no "prv_cfg", no "SYS" or another type; callers
   then fall back to get_mbr_item. */
int get_mbr_para(dorvat_thread_para *para, interface_center *center, uint32_t storage_type, mbr_para_t **out);
