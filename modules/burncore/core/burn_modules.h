/* The modules that every engine stage loads into its interface center, and their lookup. */
#pragma once

#include <if_center.h>

#define BURN_MODULE_COUNT 8

extern const interface_row burn_module_table[BURN_MODULE_COUNT];

/* Loads every row of burn_module_table into center (zeroed first); 0, or a line number when a
   row failed (the rows that loaded stay loaded). */
int burn_modules_load(interface_center *center);
/* Unloads the rows that hold a module, in order, stopping at the first failure (a line number). */
int burn_modules_unload(interface_center *center);
/* The interface table of the first loaded row with identifier, or NULL. */
void *find_interface(interface_center *center, const char *identifier);
