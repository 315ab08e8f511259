/* The name lists handed out by the section and key walks. */
#include "cfgini_internal.h"

/* Every list without names is this one constant object. The module never frees it, so a walk
   that ends it and a caller that frees it as well, in either order and any number of times, do
   no harm, and an empty walk leaves nothing behind. Nothing ever writes to it: it lies in
   read-only data. */
static const cfgini_list empty_list = {0, 0, NULL, NULL};

cfgini_list *list_New(void) {
    cfgini_list *list = (cfgini_list *)__MemAlloc(sizeof(cfgini_list), "list_New", __LINE__);
    if (list == NULL) LogPrint("Err: %s %d", __FILE__, __LINE__);
    return list;
}

int list_AddItem(cfgini_list *list, const char *name) {
    cfgini_node *node;

    if (list == NULL || name == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    node = (cfgini_node *)__MemAlloc(sizeof(cfgini_node), "list_AddItem", __LINE__);
    if (node == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    if (CopyText(node->name, sizeof(node->name), name, "list_AddItem") != 0) {
        __MemFree(node, "list_AddItem", __LINE__);
        return __LINE__;
    }
    if (list->head == NULL) {
        list->head = node;
    } else {
        cfgini_node *tail = list->head;
        while (tail->next != NULL) tail = tail->next;
        tail->next = node;
    }
    list->total++;
    list->cursor = list->head;
    list->taken = 0;
    return 0;
}

cfgini_list *list_Done(cfgini_list *list) {
    if (list == NULL || list->total != 0) return list;
    list_Delete(list);
    return const_cast<cfgini_list *>(&empty_list);
}

void list_Delete(cfgini_list *list) {
    cfgini_node *node;

    if (list == NULL || list == &empty_list) return;
    node = list->head;
    while (node != NULL) {
        cfgini_node *next = node->next;
        __MemFree(node, "list_Delete", __LINE__);
        node = next;
    }
    __MemFree(list, "list_Delete", __LINE__);
}

int FreeList(cfgini_list *list) {
    list_Delete(list);
    return 0;
}
