/* The engine's interface table and its stage entries, as the burning tool binds them. */
#pragma once

#include "dorvat_para.h"
#include "imbr_info.h"

/* A caller finds the table by this GUID string, so changing it cuts off tools built against the
   old one. */
#define BURNCORE_GUID "7ADFE02E-35AB-4894-933A-074C592E41CF"
/* Both stage queries translate the device's stage byte: 1 becomes 241 and 2 becomes 242. */
#define STAGE_POL 241
#define STAGE_POM 242

/* The initializer in burncore_if.cpp fills these slots by position, so a moved or inserted member
   must be matched there and in the tool. */
typedef struct burncore_if {
    int (*DorvatGetDevInfo)(void *transport, const char *dev_path, int *stage, int *value);
    int (*DorvatDataXfer)(int *probe, const char *dev_path, int direction, void *buf, int len);
    int (*DorvatPolEntry)(dorvat_thread_para *para);
    int (*DorvatPomEntry)(dorvat_thread_para *para);
    int (*DorvatGetUartDevInfo)(int, int, int *stage, int *value, burn_dev *uart);
    int (*DorvatUartDataXfer)(int, int, int direction, const void *buf, int len, burn_dev *uart);
    int (*DorvatUartModifyBaudrate)(uint32_t *port, int baudrate);
    /* The array parameter decays to a pointer, so the compiler does not check that the caller
       provides three records. */
    int (*DorvatGetImbrInfo)(dorvat_thread_para *para, imbr_info out[3]);
} burncore_if;

int DorvatGetDevInfo(void *transport, const char *dev_path, int *stage, int *value);
int DorvatDataXfer(int *probe, const char *dev_path, int direction, void *buf, int len);
int DorvatPolEntry(dorvat_thread_para *para);
int DorvatPomEntry(dorvat_thread_para *para);
int DorvatGetUartDevInfo(int, int, int *stage, int *value, burn_dev *uart);
int DorvatUartDataXfer(int, int, int direction, const void *buf, int len, burn_dev *uart);
int DorvatUartModifyBaudrate(uint32_t *port, int baudrate);
int DorvatGetImbrInfo(dorvat_thread_para *para, imbr_info out[3]);
