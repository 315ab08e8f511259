/* The application layer: one command block, its data phase as the command table says, and the
   status block that must echo the command's tag; then the module's exports. */
#include "usbxfer.h"

#include <module_common.h>

#include <string.h>

/* How a command chooses its data phase. */
typedef enum phase_rule {
    PHASE_NONE,    /* no data phase */
    PHASE_IN,      /* always in */
    PHASE_POL_DIR, /* u16 at USBLINK_AC_POL_DIR_OFFSET */
    PHASE_POM_DIR, /* byte at USBLINK_AC_POM_DIR_OFFSET */
    PHASE_POM_RUN, /* out when the byte at USBLINK_AC_POM_RUN_OFFSET is 1 */
    PHASE_PRV_DIR  /* u32 at USBLINK_AC_PRV_DIR_OFFSET */
} phase_rule;

typedef struct command_rule {
    const char *name;
    uint16_t cmd;
    phase_rule phase;
    int buffer_required;
    const char *send_failed; /* the command block could not be sent */
    const char *recv_failed; /* an IN data phase failed */
} command_rule;

static const command_rule rule_get_dev_inf = {"get_dev_inf",
                                              USBLINK_CMD_GET_DEV_INF,
                                              PHASE_IN,
                                              1,
                                              "Err: send ac failed ret=%d",
                                              "Err: T_Recv data_get_dev_info_t failed ret=%d"};
static const command_rule rule_get_dev_status = {"get_dev_status",      USBLINK_CMD_GET_DEV_STATUS, PHASE_IN, 1,
                                                 "Err: send ac failed", "Err: T_Recv ad_buf failed"};
static const command_rule rule_disconnect_dev = {"disconnect_dev",
                                                 USBLINK_CMD_DISCONNECT_DEV,
                                                 PHASE_NONE,
                                                 0,
                                                 "Err: send ac failed ret=%d",
                                                 "Err: T_Recv ad_buf failed ret=%d"};
static const command_rule rule_pol_xfer = {
    "pol_xfer", USBLINK_CMD_POL_XFER,         PHASE_POL_DIR,
    1,          "Err: send ac failed ret=%d", "Err: T_Recv ad_buf failed ret=%d"};
static const command_rule rule_pol_run = {"pol_run", USBLINK_CMD_POL_RUN,          PHASE_NONE,
                                          0,         "Err: send ac failed ret=%d", "Err: T_Recv ad_buf failed ret=%d"};
static const command_rule rule_pom_xfer = {
    "pom_xfer", USBLINK_CMD_POM_XFER,         PHASE_POM_DIR,
    0,          "Err: send ac failed ret=%d", "Err: T_Recv ad_buf failed ret=%d"};
static const command_rule rule_pom_run = {"pom_run", USBLINK_CMD_POM_RUN,          PHASE_POM_RUN,
                                          0,         "Err: send ac failed ret=%d", "Err: T_Recv ad_buf failed ret=%d"};
static const command_rule rule_prv_xfer = {
    "prv_xfer", USBLINK_CMD_PRV_XFER,         PHASE_PRV_DIR,
    1,          "Err: send ac failed ret=%d", "Err: T_Recv ad_buf failed ret=%d"};
static const command_rule rule_get_dbg_info = {"get_dbg_info",
                                               USBLINK_CMD_GET_DBG_INFO,
                                               PHASE_IN,
                                               1,
                                               "Err: send ac failed ret=%d",
                                               "Err: T_Recv data_get_dbg_info_t failed ret=%d"};

static uint32_t param_le(const ac_t *ac, int offset, int width) {
    const uint8_t *block = (const uint8_t *)ac;
    uint32_t value = 0;
    int i;
    for (i = width - 1; i >= 0; i--) value = value << 8 | block[offset + i];
    return value;
}

#define NO_DATA_PHASE 0xFFFFFFFFu

/* The command's data phase into *dir: USBLINK_DIR_IN, USBLINK_DIR_OUT or NO_DATA_PHASE. Returns 0,
   or 1 when the block names neither direction (*dir then holds what it names). */
static int data_direction(const command_rule *rule, const ac_t *ac, uint32_t *dir) {
    switch (rule->phase) {
    case PHASE_NONE: *dir = NO_DATA_PHASE; return 0;
    case PHASE_IN: *dir = USBLINK_DIR_IN; return 0;
    case PHASE_POM_RUN:
        *dir = param_le(ac, USBLINK_AC_POM_RUN_OFFSET, 1) == 1 ? USBLINK_DIR_OUT : NO_DATA_PHASE;
        return 0;
    case PHASE_POL_DIR: *dir = param_le(ac, USBLINK_AC_POL_DIR_OFFSET, 2); break;
    case PHASE_POM_DIR: *dir = param_le(ac, USBLINK_AC_POM_DIR_OFFSET, 1); break;
    default: *dir = param_le(ac, USBLINK_AC_PRV_DIR_OFFSET, 4); break;
    }
    return *dir == USBLINK_DIR_IN || *dir == USBLINK_DIR_OUT ? 0 : 1;
}

static int run_command(const command_rule *rule, usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    ac_t block;
    as_t as;
    uint32_t dir;
    int ret;

    if (dev == NULL || ac == NULL) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        return __LINE__;
    }
    if (buffer == NULL && (rule->buffer_required || length != 0)) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        return __LINE__;
    }
    if (memcmp(ac->magic, USBLINK_AC_MAGIC, 4) != 0) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        LogPrint("Err: invalid ac magic");
        return __LINE__;
    }
    if (ac->cmd != rule->cmd) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        LogPrint("Err: invalid ac cmd");
        return __LINE__;
    }
    /* The caller's block may be constant data; the driver takes writable memory only. */
    block = *ac;
    ret = T_Send(dev, &block, sizeof(block));
    if (ret != 0) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        LogPrint(rule->send_failed, ret);
        return __LINE__;
    }
    if (data_direction(rule, ac, &dir) != 0) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        LogPrint("Err: td_dir invalid %x", dir);
        return __LINE__;
    }
    if (dir == USBLINK_DIR_IN) {
        ret = T_Recv(dev, buffer, length);
        if (ret != 0) {
            LogPrint("Err: %s %d\n", rule->name, __LINE__);
            LogPrint(rule->recv_failed, ret);
            return __LINE__;
        }
    } else if (dir == USBLINK_DIR_OUT) {
        ret = T_Send(dev, buffer, length);
        if (ret != 0) {
            LogPrint("Err: %s %d\n", rule->name, __LINE__);
            LogPrint("Err: T_Send ad_buf failed ret=%d", ret);
            return __LINE__;
        }
    }
    memset(&as, 0xFF, sizeof(as));
    ret = T_Recv(dev, &as, sizeof(as));
    if (ret != 0) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        LogPrint("Err: T_Recv as invalid ret=%d", ret);
        return __LINE__;
    }
    if (memcmp(as.magic, USBLINK_AS_MAGIC, 4) != 0) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        LogPrint("Err: invalid as magic");
        return __LINE__;
    }
    if (as.mark != USBLINK_AS_MARK) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        LogPrint("Err: invalid as mark %x", as.mark);
        return __LINE__;
    }
    if (as.status != 0) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        LogPrint("Err: invalid as status %x", as.status);
        return __LINE__;
    }
    if (as.tag != ac->tag) {
        LogPrint("Err: %s %d\n", rule->name, __LINE__);
        LogPrint("Err: invalid as tag <%x,%x>", ac->tag, as.tag);
        return __LINE__;
    }
    return 0;
}

static int get_dev_inf(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    return run_command(&rule_get_dev_inf, dev, ac, buffer, length);
}

static int get_dev_status(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    return run_command(&rule_get_dev_status, dev, ac, buffer, length);
}

static int disconnect_dev(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    return run_command(&rule_disconnect_dev, dev, ac, buffer, length);
}

static int pol_xfer(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    return run_command(&rule_pol_xfer, dev, ac, buffer, length);
}

static int pol_run(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    return run_command(&rule_pol_run, dev, ac, buffer, length);
}

static int pom_xfer(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    return run_command(&rule_pom_xfer, dev, ac, buffer, length);
}

static int pom_run(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    return run_command(&rule_pom_run, dev, ac, buffer, length);
}

static int prv_xfer(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    return run_command(&rule_prv_xfer, dev, ac, buffer, length);
}

static int get_dbg_info(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length) {
    return run_command(&rule_get_dbg_info, dev, ac, buffer, length);
}

static const usblink_if g_usblink_if = {
    USBOpen,        USBClose,       GetUSBDevCnt, USB_info, BulkOut,  BulkIn,  T_Send,   T_Recv,       get_dev_inf,
    get_dev_status, disconnect_dev, pol_xfer,     pol_run,  pom_xfer, pom_run, prv_xfer, get_dbg_info,
};

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid) {
    if (guid == NULL || strcmp(guid, USBLINK_GUID) != 0) return NULL;
    return (void *)&g_usblink_if;
}

MODULE_GEN_A_EXPORTS("usblink", USBLINK_GUID)
