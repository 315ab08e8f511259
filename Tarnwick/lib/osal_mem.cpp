/* The tracking allocator: every block it hands out is recorded with its length, its allocation
   count, the caller's line and name, so the tool can dump and release what is left at its end. */
#include "tool_support.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Wraps malloc and free with a table of live blocks, so that leaks can be listed and released at
// the end. osal_malloc appends a record, osal_free looks it up by address and removes it, and
// osal_free_all releases whatever is left. They all share this one global, which has no lock.
// total is the number of bytes now in use and max its highest value; the limit only causes a
// warning.
osal_mem g_osal_mem = {NULL, 0, 0, 0, OSAL_LIMIT, 0, 0, 0};

// Resets the figures but leaves records, count and capacity alone, so blocks handed out earlier
// can still be found and freed.
void osal_mem_init(void) {
    g_osal_mem.max = 0;
    g_osal_mem.limit = OSAL_LIMIT;
    g_osal_mem.total = 0;
    g_osal_mem.malloc_cnt = 0;
    g_osal_mem.free_cnt = 0;
}

// Doubles the table: 0 becomes 16, then 32, then 64. The result of realloc goes into a local
// first, because on failure the old table is still valid and must not be lost.
static int grow_records(void) {
    int capacity = g_osal_mem.capacity ? g_osal_mem.capacity * 2 : 16;
    osal_mem_record *records =
        (osal_mem_record *)realloc(g_osal_mem.records, (size_t)capacity * sizeof(osal_mem_record));
    if (records == NULL) return __LINE__;
    g_osal_mem.records = records;
    g_osal_mem.capacity = capacity;
    return 0;
}

void *osal_malloc(size_t size, const char *name, int line) {
    void *ptr;
    osal_mem_record *rec;

    // Room for the record is made before the block is allocated, so no block can be handed out
    // without one.
    if (g_osal_mem.count == g_osal_mem.capacity && grow_records() != 0) {
        LogPrint("Err: %s %d", "osal_malloc", __LINE__);
        return NULL;
    }
    ptr = malloc(size);
    if (ptr == NULL) {
        LogPrint("Err: %s %d", "osal_malloc", __LINE__);
        return NULL;
    }
    rec = &g_osal_mem.records[g_osal_mem.count++];
    memset(rec, 0, sizeof *rec);
    rec->ptr = ptr;
    rec->len = (uint32_t)size;
    // The count is taken before it goes up, so the first block after a reset has index 0.
    rec->index = (uint32_t)g_osal_mem.malloc_cnt;
    rec->line = (uint32_t)line;
    if (name != NULL) {
        strncpy(rec->name, name, OSAL_NAME_LEN - 1);
        // strncpy writes no terminator when the name fills the space.
        rec->name[OSAL_NAME_LEN - 1] = '\0';
    }
    g_osal_mem.malloc_cnt++;
    g_osal_mem.total += (int)size;
    if (g_osal_mem.total > g_osal_mem.max) g_osal_mem.max = g_osal_mem.total;
    // The limit is compared with the peak, which does not fall when blocks are freed. Once it is
    // passed, every later allocation logs the warning, but none is refused.
    if (g_osal_mem.limit < g_osal_mem.max)
        LogPrint("Warn: g_osal_mem.max=%d > g_osal_mem.limit=%d", g_osal_mem.max, g_osal_mem.limit);
    return ptr;
}

// Compares addresses and never reads through ptr, so any pointer value may be passed in.
static int find_record(void *ptr) {
    for (int i = 0; i < g_osal_mem.count; i++)
        if (g_osal_mem.records[i].ptr == ptr) return i;
    return -1;
}

int osal_check_ptr(void *ptr) {
    if (g_osal_mem.count == 0) LogPrint("cnt=%d", g_osal_mem.count);
    return find_record(ptr) >= 0 ? 0 : __LINE__;
}

// Returns the number of frees so far, which stays the same when the pointer is refused. NULL is
// refused too, since no record ever holds it.
int osal_free(void *ptr, const char *name, int line) {
    int at;

    if (osal_check_ptr(ptr) != 0) {
        LogPrint("ptr %08X NOT valid", (unsigned)(uintptr_t)ptr);
        osal_mem_dump();
    }
    at = find_record(ptr);
    if (at < 0) {
        /* Never freed: a block this allocator did not hand out is not its to release. */
        LogPrint("FREE Err: %08X %8d %s\n", (unsigned)(uintptr_t)ptr, line, name ? name : "");
        return g_osal_mem.free_cnt;
    }
    // The length has to be read before the memmove writes over this record.
    g_osal_mem.total -= (int)g_osal_mem.records[at].len;
    // Closes the gap and keeps the records in order of allocation: with 5 records and at = 1, the
    // last 3 move down by one.
    memmove(&g_osal_mem.records[at], &g_osal_mem.records[at + 1],
            (size_t)(g_osal_mem.count - at - 1) * sizeof(osal_mem_record));
    g_osal_mem.count--;
    free(ptr);
    return ++g_osal_mem.free_cnt;
}

// Changes nothing, so it can be called at any time. Addresses are cut to their low 32 bits for
// printing.
void osal_mem_dump(void) {
    LogPrint("--------------------------------------\n");
    LogPrint("max       =%08d\n", g_osal_mem.max);
    LogPrint("limit     =%08d\n", g_osal_mem.limit);
    LogPrint("total     =%08d\n", g_osal_mem.total);
    LogPrint("malloc_cnt=%08d\n", g_osal_mem.malloc_cnt);
    LogPrint("free_cnt  =%08d\n", g_osal_mem.free_cnt);
    LogPrint("cnt       =%08d\n", g_osal_mem.count);
    LogPrint("Addr          Len    Index     Line Fun\n");
    for (int i = 0; i < g_osal_mem.count; i++) {
        const osal_mem_record *r = &g_osal_mem.records[i];
        LogPrint("%08X %8d %8d %8d %s\n", (unsigned)(uintptr_t)r->ptr, (int)r->len, (int)r->index, (int)r->line,
                 r->name);
    }
    LogPrint("--------------------------------------\n");
}

// Every pointer from osal_malloc that is still held becomes invalid here. The figures are updated
// block by block only for the log, as osal_mem_init clears them at the end.
void osal_free_all(void) {
    LogPrint("AT: %d 内存释放", g_osal_mem.count);
    for (int i = 0; i < g_osal_mem.count; i++) {
        osal_mem_record *r = &g_osal_mem.records[i];
        LogPrint("i=%d", i);
        LogPrint("malloc: %08X %8d %8d %8d %s\n", (unsigned)(uintptr_t)r->ptr, (int)r->len, (int)r->index, (int)r->line,
                 r->name);
        free(r->ptr);
        g_osal_mem.total -= (int)r->len;
        g_osal_mem.free_cnt++;
        LogPrint("total     =%08d\n", g_osal_mem.total);
        LogPrint("malloc_cnt=%08d\n", g_osal_mem.malloc_cnt);
        LogPrint("free_cnt  =%08d\n", g_osal_mem.free_cnt);
    }
    free(g_osal_mem.records);
    // With the pointer NULL and the capacity 0, the next osal_malloc starts a new table; realloc
    // on NULL acts like malloc.
    g_osal_mem.records = NULL;
    g_osal_mem.count = 0;
    g_osal_mem.capacity = 0;
    osal_mem_init();
}

// This and the two getters below accept a NULL out and return 0 in every case.
int osal_get_limit(int *out) {
    if (out != NULL) *out = g_osal_mem.limit;
    return 0;
}

int osal_get_max(int *out) {
    if (out != NULL) *out = g_osal_mem.max;
    return 0;
}

int osal_get_total(int *out) {
    if (out != NULL) *out = g_osal_mem.total;
    return 0;
}
