/* The drive scan: present drive letters and their kinds. */
#include "update_mode.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Ties each row to its letter, row 0 to A and row 2 to C, and marks it absent. disk_info_set
// relies on this order.
void disk_info_init(disk_info *table, int count) {
    if (table == NULL) return;
    for (int i = 0; i < count && i < DISK_COUNT; i++) {
        table[i].letter = (char)('A' + i);
        table[i].present = 0;
        table[i].type = DRIVE_UNKNOWN;
    }
}

// Computes the row from the letter: 'C' - 'A' is 2. Lower-case letters and rows at or past count
// are dropped without a log line.
void disk_info_set(disk_info *table, int count, char letter, int type) {
    if (table == NULL || letter < 'A' || letter > 'Z') return;
    int i = letter - 'A';
    if (i >= count) return;
    table[i].present = 1;
    table[i].type = type;
}

const char *drive_type_name(int type) {
    // Shared by all calls: the returned text lasts until the next call, so copy it if it is needed
    // longer.
    static char name[64];
    const char *text;
    switch (type) {
    case DRIVE_REMOVABLE: text = "DRIVE_REMOVABLE"; break;
    case DRIVE_FIXED: text = "DRIVE_FIXED固定硬盘"; break;
    case DRIVE_REMOTE: text = "DRIVE_REMOTE网络驱动器"; break;
    case DRIVE_CDROM: text = "DRIVE_CDROM光驱"; break;
    case DRIVE_RAMDISK: text = "DRIVE_RAMDISK RAM驱动器"; break;
    default: text = "未知"; break;
    }
    snprintf(name, sizeof name, "%s", text);
    return name;
}

int get_drive_type(char letter) {
    char root[8];
    snprintf(root, sizeof root, "%c:", letter);
    int type = (int)GetDriveTypeA(root);
    if (type == DRIVE_REMOVABLE) LogPrint("%s 磁盘分区的类型为: %s\n", root, drive_type_name(type));
    return type;
}

int disk_info_scan(disk_info *table, int count) {
    char *roots;
    DWORD size;

    if (table == NULL) {
        LogPrint("Err: %s %d\n", "disk_info_scan", __LINE__);
        return __LINE__;
    }
    disk_info_init(table, count);
    // Without a buffer the call returns the size it needs. For drives C and D that is 9: two roots
    // of 3 characters, each with its null, and the closing null.
    size = GetLogicalDriveStringsA(0, NULL);
    if (size == 0) {
        LogPrint("Err: %s %d\n", "disk_info_scan", __LINE__);
        return __LINE__;
    }
    roots = (char *)calloc(size + 1, 1);
    if (roots == NULL) {
        LogPrint("Err: %s %d\n", "disk_info_scan", __LINE__);
        return __LINE__;
    }
    // A result above size means the list has grown since its size was asked and did not fit.
    if (GetLogicalDriveStringsA(size, roots) == 0 || GetLogicalDriveStringsA(size, roots) > size) {
        free(roots);
        LogPrint("Err: %s %d\n", "disk_info_scan", __LINE__);
        return __LINE__;
    }
    // The step skips a root and its null, 4 bytes for "C:\"; the empty string after the last root
    // ends the loop.
    for (const char *root = roots; *root; root += strlen(root) + 1)
        disk_info_set(table, count, root[0], get_drive_type(root[0]));
    free(roots);
    return 0;
}

// Takes the lowest set bit: 0x4 is shifted twice and gives 'C'. An empty mask runs the loop out
// and gives '[', which check_disk_letter refuses.
char unitmask_to_letter(DWORD unit_mask) {
    int i;
    for (i = 0; i < 26; i++) {
        if (unit_mask & 0x1) break;
        unit_mask >>= 1;
    }
    return (char)('A' + i);
}

int check_disk_letter(char letter) {
    return letter >= 'A' && letter <= 'Z' ? 0 : __LINE__;
}

void disk_info_dump(disk_info *table, int count) {
    if (table == NULL) return;
    disk_info_init(table, count);
    LogPrint("disk_info_dump:\n");
    for (int i = 0; i < count && i < DISK_COUNT; i++)
        LogPrint("disk[%d] %c %d %d\n", i, table[i].letter, table[i].present, table[i].type);
}
