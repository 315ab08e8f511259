// The burn's record of what was written and its place in the working copy.
#include "burn_record.h"

#include <compat/object_handles.h>
#include <module_common.h>

#include <string.h>

// Keeps two bounded tables for one burn, the sums of what was written and the names of items found
// damaged, and ties them to the working copy through a handle. burn_record_append fills the first
// table, while burn_record_item_sum fills the second after finding the record from para with
// burn_record_of. The lookups then read both back by name. burn_record_attach has to come first:
// without a record a mismatch cannot be noted and is returned as a failure.
int burn_sum_lookup(const burn_sum_entry *entries, uint32_t count, const char *name, uint32_t *hash) {
    if (name == NULL || hash == NULL || (entries == NULL && count != 0)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    size_t len = strlen(name);
    if (len > BURN_SUM_NAME_LEN) return __LINE__;
    for (uint32_t i = 0; i < count; ++i) {
        const char *field = entries[i].name;
        // A name of exactly 11 characters fills the field and leaves no NUL, so the length is
        // bounded by the field. Comparing lengths before bytes keeps "boot" from matching "boot1".
        size_t field_len = strnlen(field, BURN_SUM_NAME_LEN);
        if (field_len == len && memcmp(field, name, len) == 0) {
            *hash = entries[i].hash;
            return 0;
        }
    }
    return __LINE__;
}

int burn_record_append(burn_record *record, const char *name, uint32_t sum) {
    if (record == NULL || name == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Checked before the count is used as an index: with 33 entries stored, the next one would lie
    // past the array.
    if (record->count >= BURN_RECORD_ENTRIES) {
        LogPrint("err: %s %d burn record full (%d entries), %s not recorded\n", __func__, __LINE__, BURN_RECORD_ENTRIES,
                 name);
        return __LINE__;
    }
    burn_sum_entry *entry = &record->entry[record->count];
    memset(entry->name, 0, sizeof entry->name);
    memcpy(entry->name, name, strnlen(name, sizeof entry->name));
    entry->hash = sum;
    // Counted last, so that a lookup, which stops at count, sees only filled entries.
    record->count++;
    return 0;
}

int burn_record_lookup(const burn_record *record, const char *name, uint32_t *sum) {
    if (record == NULL || name == NULL || sum == NULL) return __LINE__;
    return burn_sum_lookup(record->entry, record->count, name, sum);
}

int burn_record_item_sum(dorvat_thread_para *para, const char *item, uint32_t sum, uint32_t hash) {
    if (item == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Equal sums return before para is used, so an undamaged item needs no attached record.
    if (sum == hash) return 0;
    LogPrint("Err: %s %d the package item %s sums to 0x%x, the package records 0x%x: the package is damaged\n",
             __func__, __LINE__, item, sum, hash);
    burn_record *record = burn_record_of(para);
    if (record == NULL) return __LINE__;
    // An item already noted takes no second slot, and reporting it again still succeeds.
    if (burn_record_damaged(record, item)) return 0;
    if (record->damaged_count >= BURN_RECORD_ENTRIES) return __LINE__;
    char *name = record->damaged[record->damaged_count];
    memset(name, 0, BURN_ITEM_NAME_LEN);
    // At most 23 characters go into the zeroed 24-byte slot, so a NUL ends every stored name.
    memcpy(name, item, strnlen(item, BURN_ITEM_NAME_LEN - 1));
    record->damaged_count++;
    return 0;
}

int burn_record_damaged(const burn_record *record, const char *item) {
    if (record == NULL || item == NULL) return 0;
    for (uint32_t i = 0; i < record->damaged_count && i < BURN_RECORD_ENTRIES; ++i)
        if (strncmp(record->damaged[i], item, BURN_ITEM_NAME_LEN) == 0) return 1;
    return 0;
}

int burn_record_unformatted(const burn_record *record) {
    return record == NULL || record->formatted == 0 ? 1 : 0;
}

int burn_record_attach(dorvat_thread_para *para, burn_record *record) {
    if (para == NULL || record == NULL || para->burn_record != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t handle = compat_handle_register(record, BURN_KIND_RECORD);
    if (handle == 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    para->burn_record = handle;
    return 0;
}

burn_record *burn_record_of(const dorvat_thread_para *para) {
    if (para == NULL || para->burn_record == 0) return NULL;
    return (burn_record *)compat_handle_resolve(para->burn_record, BURN_KIND_RECORD);
}

burn_record *burn_record_detach(dorvat_thread_para *para) {
    if (para == NULL || para->burn_record == 0) return NULL;
    burn_record *record = (burn_record *)compat_handle_release(para->burn_record, BURN_KIND_RECORD);
    // The field keeps its handle when the release yields no record. The record itself is not freed
    // here; the pointer goes back to the caller.
    if (record != NULL) para->burn_record = 0;
    return record;
}
