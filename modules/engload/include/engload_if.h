/* The engine extractor's interface: takes the burn engine (the package item "dorvat") out of a
   firmware package, decodes it and writes it as the library file "dorvat.dll" beside the
   running program, where the burning tool then loads it. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define ENGLOAD_GUID "B001FA75-46B0-4c41-ABE2-45128D5996E3"
/* The only file the extractor writes: this name in the running program's folder. */
#define ENGLOAD_OUTPUT_NAME "dorvat.dll"
#define ENGLOAD_ITEM_NAME "dorvat"

/* GetIF("B001FA75-46B0-4c41-ABE2-45128D5996E3"); one slot. dorvat_path must name
   ENGLOAD_OUTPUT_NAME in the running program's folder ("%s\\dorvat.dll" of GetModuleDir);
   0 on success, else the source line of the failing step. */
typedef struct engload_if {
    int (*dorvat_load)(const char *pkg_path, const char *dorvat_path);
} engload_if;

#ifdef __cplusplus
}
#endif
