// The network burn's entry points into the command layer. The network transport is not part of
// the engine yet: every entry fails (logged) without touching the record.
#include "cmd/burn_cmd.h"

#include <module_common.h>

namespace {

int net_missing(const char *caller, const net_dev *dev) {
    if (dev == NULL) LogPrint("err: %s %d\n", caller, __LINE__);
    LogPrint("err: %s %d ret %d network transport not available\n", caller, __LINE__, __LINE__);
    return __LINE__;
}

}  // namespace

int get_net_devinfo(net_dev *dev, void *) { return net_missing(__func__, dev); }

int net_dev_init(net_dev *dev, uint8_t) { return net_missing(__func__, dev); }

int net_format_storage(net_dev *dev, uint8_t) { return net_missing(__func__, dev); }

int net_dev_reset(net_dev *dev) { return net_missing(__func__, dev); }

int net_xfer_data(net_dev *dev, void *, uint64_t, uint32_t, uint8_t, uint8_t, uint16_t) {
    return net_missing(__func__, dev);
}
