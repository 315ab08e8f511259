/* The engine's messages to the tool's window: burn_status_message (0x723) with the block as
   WPARAM, its types, the bilingual message table and the four senders. */
#pragma once

#include "dorvat_para.h"

#define BURN_STATUS_MESSAGE 0x723 /* WM_USER + 0x323 */
#define BURN_MSG_TEXT_LEN 512
#define BURN_CHINESE_ACP 936

enum burn_msg_type {
    DORVAT_SUCCESS = 0,
    DORVAT_STEP = 16,
    DORVAT_ERROR = 32,
    DORVAT_WARN = 48,
    DORVAT_INIT = 64,
    DORVAT_RUNNING = 80,
    DORVAT_REMOVE_MEDIUM = 96,
    DORVAT_WAIT_MEDIUM = 112,
};

enum burn_err_code {
    BURN_ERR_LOAD_DLL = 300,
    BURN_ERR_UNLOAD_DLL = 301,
    BURN_ERR_OPEN_PKG = 101,
    BURN_ERR_CLOSE_PKG = 102,
    BURN_ERR_OPEN_DEV = 103,
    BURN_ERR_CLOSE_DEV = 104,
    BURN_ERR_PARSE_CFG = 105,
    BURN_ERR_PARSE_IMBR = 106,
    BURN_ERR_CHECK_IMBR = 107,
    BURN_ERR_XFER = 108,
    BURN_ERR_DOWN_PREVOKE = 201,
    BURN_ERR_DOWN_TAILGON = 202,
    BURN_ERR_DOWN_IMBR = 203,
    BURN_ERR_DOWN_PARTITION = 204,
    BURN_ERR_SCAN_STORAGE = 205,
    BURN_ERR_VERIFY = 206,
    BURN_ERR_INIT_SYSTEM = 207,
    BURN_ERR_FORMAT = 208,
    BURN_ERR_PKG_STYLE = 209,
    BURN_ERR_POL = 210,
    BURN_ERR_POM = 211,
    BURN_ERR_STORAGE_TYPE = 212,
    BURN_ERR_STORAGE_NOT_SCANNED = 213,
    BURN_ERR_SPND_CAP = 215,
    BURN_ERR_GET_ITEM = 216,
    BURN_ERR_PART_ITEM_SMALL = 217,
    BURN_ERR_FIRST_PART_VERIFY = 218,
};

enum burn_run_code {
    BURN_RUN_BURNING = 501,
    BURN_RUN_SCANNING = 502,
    BURN_RUN_FORMATTING = 503,
    BURN_RUN_VERIFYING = 504,
};

/* One row of the message table: texts in code page 936, NUL-terminated. */
typedef struct burn_msg_row {
    int32_t code;
    char zh[BURN_MSG_TEXT_LEN];
    char en[BURN_MSG_TEXT_LEN];
} burn_msg_row;
static_assert(sizeof(burn_msg_row) == 1028, "row of code and two 512-byte texts");

/* The three groups of the table, searched separately. */
typedef enum burn_msg_group { BURN_MSG_STATUS, BURN_MSG_ERROR, BURN_MSG_RUN } burn_msg_group;

/* The rows of a group in table order; *count receives their number. */
const burn_msg_row *burn_msg_rows(burn_msg_group group, int *count);
/* The first row of group with code, or NULL. */
const burn_msg_row *burn_msg_find(burn_msg_group group, int code);
/* The row's text in the machine's language: Chinese when GetACP is 936, else English. */
const char *burn_msg_text(const burn_msg_row *row);

/* out (512 bytes) = "[code]" and the error row's text; 0, or a line number for a code without
   a row, a NULL out or a text that does not fit. */
int get_err_str(int code, char *out);
/* out (512 bytes) = the running row's text; 0 or a line number as above. */
int get_run_str(int code, char *out);

/* MsgType 32 and the error text; a code without a row sends nothing. 0, or a line for a NULL block. */
int send_err_msg(dorvat_thread_para *para, int code);
/* The status row of type with its text; a type without a row sends nothing. */
int send_msg_info(dorvat_thread_para *para, int type);
/* MsgType 16 and Step = percent; a repeat of Step sends nothing; above 100 fails unsent. */
int send_progress_msg(dorvat_thread_para *para, unsigned percent);
/* MsgType 80 and the running text; a code without a row sends nothing. */
int send_run_msg(dorvat_thread_para *para, int code);

/* Nothing in a flow calls these. The block's fields into the log, one line each with the name
   the tool knows them by, between dash lines. */
void dump_thread_para(const dorvat_thread_para *para);
/* Walks the status rows, 2000 ms before each message: every error row's message for row 32, the
   progress values 0 to 90 in steps of 10 for row 16, every other row itself (Step 0, English
   text). 0, or a line number for a NULL block. */
int send_msg_test(dorvat_thread_para *para);
/* The progress values 0 to 90 in steps of 10, 2000 ms apart. */
int send_progress_msg_test(dorvat_thread_para *para);
