// Setting up the checks after a burn.
#include "burn_checks.h"

#include "boot_items.h"
#include "burn_items.h"
#include "spnd_nftl.h"
#include "storage_types.h"

#include <module_common.h>

#include <string.h>

// Gathers what the checks need after a burn and runs them per boot stage. Preparation clears the
// result, then fills in the job, the package and the places of both stages, so it must succeed
// before burn_checks_copies is called. The places come from the same placement and step
// calculation that the SPI-NAND update writes with. Apart from that, burn_checks_items_whole needs
// only the burn record.
int burn_checks_prepare(const pkg_work *w, interface_center *center, const plug_para_t *plug, const burn_record *record,
                        uint32_t storage_type, uint32_t sector_size, const burn_imbr_record *table, burn_checks *out) {
    if (w == NULL || w->copy == NULL || plug == NULL || record == NULL || table == NULL || out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memset(out, 0, sizeof *out);
    if (storage_type == STORAGE_SPI_NAND && get_spnd_raw_rsvd_len(w->copy, center, table, &out->reserved) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    out->job.para = w->copy;
    out->job.dev = w->dev;
    out->job.rotcodec = w->rotcodec;
    out->job.xfer_len = plug->pom_xfer_len;
    out->job.target = (uint8_t)storage_type;
    out->job.sector_size = sector_size;
    out->job.entries = record->entry;
    // The count is taken as it stands now, so the burn must have appended its entries before this
    // call.
    out->job.count = record->count;
    out->pkg.pkgread = w->pkgread;
    out->pkg.strpool = w->strpool;
    out->pkg.rotcodec = w->rotcodec;
    out->pkg.path = w->copy->PKGPath;
    boot_placement place;
    item_info tailgon;
    memset(&place, 0, sizeof place);
    memset(&tailgon, 0, sizeof tailgon);
    if (get_boot_placement(w->copy, center, storage_type, &place) != 0 ||
        get_item_info_by_name(w->copy, center, TAILGON_ITEM, &tailgon) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    out->prevoke.start = place.prevoke_start;
    out->prevoke.step = place.prevoke_step;
    out->prevoke.count = place.prevoke_copies;
    out->prevoke.mode = 0;
    out->tailgon.start = place.tailgon_start;
    out->tailgon.step = tailgon_copy_step(tailgon.stored_len, place.tailgon_align);
    out->tailgon.count = place.tailgon_copies;
    // Follows the writer: the SPI-NAND update passes 1 for this stage and 0 for the other.
    out->tailgon.mode = (uint8_t)(storage_type == STORAGE_SPI_NAND ? 1 : 0);
    return 0;
}

int burn_checks_items_whole(const burn_record *record) {
    if (record == NULL || record->damaged_count == 0) return 0;
    // The count may exceed the array, so the loop is also bounded by BURN_RECORD_ENTRIES. The
    // names are printed with a length limit and need no terminator.
    for (uint32_t i = 0; i < record->damaged_count && i < BURN_RECORD_ENTRIES; ++i)
        LogPrint("err: %s %d the package item %.*s is damaged: the burn is not good\n", __func__, __LINE__,
                 BURN_ITEM_NAME_LEN, record->damaged[i]);
    return __LINE__;
}

int burn_checks_copies(burn_checks *checks, const char *item_name) {
    if (checks == NULL || item_name == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The name must match exactly; anything but the two boot stages is an error, not an empty
    // check.
    const verify_copies *copies = strcmp(item_name, PREVOKE_ITEM) == 0   ? &checks->prevoke
                                  : strcmp(item_name, TAILGON_ITEM) == 0 ? &checks->tailgon
                                                                         : NULL;
    if (copies == NULL) {
        LogPrint("err: %s %d no boot stage %s\n", __func__, __LINE__, item_name);
        return __LINE__;
    }
    // The result is passed on unchanged, so the line returned on failure comes from the called
    // check.
    int ret = check_pkg_item_copies(&checks->job, &checks->pkg, item_name, copies->start, copies->step, copies->count,
                                    copies->mode);
    if (ret != 0) LogPrint("err: %s %d %s ret %d\n", __func__, __LINE__, item_name, ret);
    return ret;
}
