// The burn's record of what was written and its place in the working copy.
#include "flow/burn_record.h"

#include <compat/object_handles.h>
#include <module_common.h>

#include <string.h>

int burn_record_append(burn_record *record, const char *name, uint32_t sum) {
    if (record == NULL || name == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Testing before the index is used keeps count at or below BURN_RECORD_ENTRIES; a full record
    // refuses the new entry and keeps the old ones.
    if (record->count >= BURN_RECORD_ENTRIES) {
        LogPrint("err: %s %d burn record full (%d entries), %s not recorded\n", __func__, __LINE__,
                 BURN_RECORD_ENTRIES, name);
        return __LINE__;
    }
    burn_sum_entry *entry = &record->entry[record->count];
    memset(entry->name, 0, sizeof entry->name);
    // A name as long as the field is stored without a terminating zero and a longer one is cut, so
    // readers must bound their access by the field size.
    memcpy(entry->name, name, strnlen(name, sizeof entry->name));
    entry->hash = sum;
    record->count++;
    return 0;
}

int burn_record_lookup(const burn_record *record, const char *name, uint32_t *sum) {
    if (record == NULL || name == NULL || sum == NULL) return __LINE__;
    return burn_sum_lookup(record->entry, record->count, name, sum);
}

// A missing record counts as unformatted and gives 1.
int burn_record_unformatted(const burn_record *record) { return record == NULL || record->formatted == 0 ? 1 : 0; }

int burn_record_attach(dorvat_thread_para *para, burn_record *record) {
    // A block holds one record at a time: a nonzero handle refuses a second attach until
    // burn_record_detach has cleared it.
    if (para == NULL || record == NULL || para->burn_record != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The block carries a 32-bit handle instead of the pointer, and the record stays the caller's,
    // so it must outlive the attachment.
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
    // The handle is cleared only if the release returned the record.
    if (record != NULL) para->burn_record = 0;
    return record;
}
