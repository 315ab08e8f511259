/* The single-instance module's interface: one running instance per session, guarded by a named
   mutex that the caller holds for as long as it runs. */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UNIRUN_GUID "720F4E83-2445-410f-B160-8C0A447CDE40"
/* The longest instance identifier (the mutex name) accepted. */
#define UNIRUN_MAX_ID 256

/* GetIF("720F4E83-2445-410f-B160-8C0A447CDE40"); slots in this order. */
typedef struct unirun_if {
    /* The guard's handle; NULL when another instance holds the identifier, or on error. The
       name only appears in the message. */
    HANDLE (*Only_init)(const char *name, const char *id);
    /* Releases the guard; 0, or a line number for a NULL handle. */
    int (*Only_uninit)(HANDLE guard);
} unirun_if;

#ifdef __cplusplus
}
#endif
