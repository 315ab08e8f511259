// The stage's list of named memory blocks and its place in the block's rop_prv field.
#include "data_items.h"

#include <compat/object_handles.h>
#include <module_common.h>

// Keeps a fixed-size table of named memory blocks and ties it to a stage's parameter block through
// a handle. The list is created, filled by name and attached; later code resolves the handle back
// to the list and looks blocks up in it. At the end the list is detached first and then freed,
// since freeing it does not touch the handle. The list owns its blocks, so pointers handed out die
// with it.
data_item_list *data_item_init(void) {
    data_item_list *list = (data_item_list *)__MemAlloc(sizeof *list);
    if (list == NULL) {
        LogPrint("ERR: %s %d\n", __func__, __LINE__);
        return NULL;
    }
    list->count = 0;
    list->capacity = DATA_ITEM_CAPACITY;
    return list;
}

// Names are not checked for duplicates: a second block of the same name is stored but lookups keep
// finding the first.
void *data_item_add(data_item_list *list, const char *name, uint32_t length) {
    if (list == NULL || name == NULL || length == 0 || strlen(name) >= DATA_ITEM_NAME_FIELD) {
        LogPrint("err: %s %d \n", __func__, __LINE__);
        return NULL;
    }
    if (list->count < 0 || list->count >= list->capacity || list->count >= DATA_ITEM_CAPACITY) {
        LogPrint("err: %s %d \n", __func__, __LINE__);
        return NULL;
    }
    void *block = __MemAlloc(length < 8 ? 8 : length);
    if (block == NULL) {
        LogPrint("err: %s %d \n", __func__, __LINE__);
        return NULL;
    }
    // The count grows only after the allocation has succeeded, so a failed add leaves the list as
    // it was.
    data_item *item = &list->item[list->count++];
    memset(item, 0, sizeof *item);
    strcpy(item->name, name);
    item->length = length;
    item->block = block;
    return block;
}

static data_item *find_item(data_item_list *list, const char *name) {
    if (list == NULL || name == NULL || strlen(name) >= DATA_ITEM_NAME_FIELD) return NULL;
    for (int i = 0; i < list->count && i < DATA_ITEM_CAPACITY; ++i) {
        if (strcmp(list->item[i].name, name) == 0) return &list->item[i];
    }
    return NULL;
}

void *data_item_by_name(data_item_list *list, const char *name) {
    data_item *item = find_item(list, name);
    if (item == NULL || item->block == NULL) {
        LogPrint("err: %s %d \n", __func__, __LINE__);
        return NULL;
    }
    return item->block;
}

// Unlike data_item_by_name, a missing entry is not logged; 0 is unambiguous because data_item_add
// refuses a length of 0.
uint32_t data_item_length(data_item_list *list, const char *name) {
    data_item *item = find_item(list, name);
    return item != NULL && item->block != NULL ? item->length : 0;
}

int data_item_uninit(data_item_list *list) {
    if (list == NULL) {
        LogPrint("err: %s %d \n", __func__, __LINE__);
        return __LINE__;
    }
    int ret = 0;
    // An entry without a block is recorded as a failure, but the loop goes on so that the other
    // blocks and the list are still freed.
    for (int i = 0; i < list->count && i < DATA_ITEM_CAPACITY; ++i) {
        data_item *item = &list->item[i];
        if (item->block == NULL) {
            LogPrint("err: %s %d i %d, data_name %s \n", __func__, __LINE__, i, item->name);
            ret = __LINE__;
            continue;
        }
        __MemFree(item->block);
        item->block = NULL;
    }
    __MemFree(list);
    return ret;
}

// On failure the field stays as it was and the list still belongs to the caller.
int data_item_attach(dorvat_thread_para *para, data_item_list *list) {
    if (para == NULL || list == NULL || para->rop_prv != 0) {
        LogPrint("err: %s %d \n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t handle = compat_handle_register(list, BURN_KIND_ITEMS);
    if (handle == 0) {
        LogPrint("err: %s %d \n", __func__, __LINE__);
        return __LINE__;
    }
    para->rop_prv = handle;
    return 0;
}

data_item_list *data_item_list_of(const dorvat_thread_para *para) {
    if (para == NULL || para->rop_prv == 0) return NULL;
    return (data_item_list *)compat_handle_resolve(para->rop_prv, BURN_KIND_ITEMS);
}

data_item_list *data_item_detach(dorvat_thread_para *para) {
    if (para == NULL || para->rop_prv == 0) return NULL;
    data_item_list *list = (data_item_list *)compat_handle_release(para->rop_prv, BURN_KIND_ITEMS);
    // The field is cleared only when the release gave the list back; otherwise the handle stays in
    // place.
    if (list != NULL) para->rop_prv = 0;
    return list;
}
