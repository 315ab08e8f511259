/* The engine's interface table, its stage entries and the modules every stage loads. */
#pragma once

#include "dorvat_para.h"

#include <if_center.h>

#define BURNCORE_GUID "7ADFE02E-35AB-4894-933A-074C592E41CF"
#define STAGE_POL 241
#define STAGE_POM 242
#define BURN_MODULE_COUNT 8

/* Partition-table information of one storage kind (SPI-NAND, SPI-NOR, MMC). */
typedef struct imbr_info {
    uint8_t record[1024];
    int32_t part_count;
    int32_t has_userdata;
    uint8_t unused[20];
} imbr_info;
static_assert(sizeof(imbr_info) == 1052, "record, part count, user-data flag and 20 bytes");

typedef struct burncore_if {
    int (*DorvatGetDevInfo)(void *transport, const char *dev_path, int *stage, int *value);
    int (*DorvatDataXfer)(int *probe, const char *dev_path, int direction, void *buf, int len);
    int (*DorvatPolEntry)(dorvat_thread_para *para);
    int (*DorvatPomEntry)(dorvat_thread_para *para);
    int (*DorvatGetUartDevInfo)(int, int, int *stage, int *value, burn_dev *uart);
    int (*DorvatUartDataXfer)(int, int, int direction, const void *buf, int len, burn_dev *uart);
    int (*DorvatUartModifyBaudrate)(uint32_t *port, int baudrate);
    int (*DorvatGetImbrInfo)(dorvat_thread_para *para, imbr_info out[3]);
} burncore_if;

extern const interface_row burn_module_table[BURN_MODULE_COUNT];

int DorvatGetDevInfo(void *transport, const char *dev_path, int *stage, int *value);
int DorvatDataXfer(int *probe, const char *dev_path, int direction, void *buf, int len);
int DorvatPolEntry(dorvat_thread_para *para);
int DorvatPomEntry(dorvat_thread_para *para);
int DorvatGetUartDevInfo(int, int, int *stage, int *value, burn_dev *uart);
int DorvatUartDataXfer(int, int, int direction, const void *buf, int len, burn_dev *uart);
int DorvatUartModifyBaudrate(uint32_t *port, int baudrate);
int DorvatGetImbrInfo(dorvat_thread_para *para, imbr_info out[3]);

/* Loads every row of burn_module_table into center (zeroed first); 0, or a line number when a
   row failed (the rows that loaded stay loaded). */
int burn_modules_load(interface_center *center);
/* Unloads the rows that hold a module, in order, stopping at the first failure (a line number). */
int burn_modules_unload(interface_center *center);
/* The interface table of the first loaded row with identifier, or NULL. */
void *find_interface(interface_center *center, const char *identifier);
