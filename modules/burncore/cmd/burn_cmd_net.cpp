// The network burn's entry points into the command layer: each checks its record and runs the
// network transport's exchange, logging a failure with its own name.
#include "burn_cmd.h"

#include "burn_net.h"

#include <module_common.h>

namespace {

int result(const char *caller, int ret) {
    if (ret != 0) LogPrint("err: %s %d ret %d\n", caller, __LINE__, ret);
    return ret;
}

}  // namespace

int get_net_devinfo(net_dev *dev, void *info) {
    if (dev == NULL || info == NULL) return result(__func__, __LINE__);
    return result(__func__, net_get_dev_info(dev, (net_dev_info *)info));
}

int net_dev_init(net_dev *dev, uint8_t storage_type) {
    if (dev == NULL) return result(__func__, __LINE__);
    return result(__func__, net_disk_init(dev, storage_type));
}

int net_format_storage(net_dev *dev, uint8_t storage_type) {
    if (dev == NULL) return result(__func__, __LINE__);
    return result(__func__, net_format_disk(dev, storage_type));
}

int net_dev_reset(net_dev *dev) {
    if (dev == NULL) return result(__func__, __LINE__);
    return result(__func__, net_reset(dev));
}

int net_xfer_data(net_dev *dev, void *buf, uint64_t address, uint32_t len, uint8_t target, uint8_t flags,
                  uint16_t mode) {
    if (dev == NULL || buf == NULL || len == 0) return result(__func__, __LINE__);
    return result(__func__, net_xfer(dev, buf, address, len, target, flags, mode));
}
