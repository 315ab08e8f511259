/* The loader stage's device operations: split memory transfers, parameters, DRAM id, run flag,
   program runs and the disconnect. */
#include "pol_stage.h"

#include "burn_cmd.h"

#include <module_common.h>

// Loader-stage work reaches the device as memory transfers, program starts and a disconnect; when
// a lower call fails, its result is logged and the caller gets a line number from here instead.
// The stage sends the parameters first and reads the DRAM id only when a set-up program has to be
// chosen by it. For a program that is waited for, the run flag is cleared, the program started and
// the flag then read until it shows the end. No state is kept between calls: the parameter, DRAM
// id and flag addresses come from the plug record each time.
int pol_cmd_xfer(burn_dev *dev, void *buf, uint32_t address, uint32_t length, uint8_t flags, uint32_t chunk) {
    if (dev == NULL || buf == NULL || length == 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (dev->flag != BURN_DEV_USB) {
        /* The serial layer cuts a transfer itself. */
        int ret = cmd_pol_xfer(dev, buf, address, length, flags);
        if (ret != 0) {
            LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
            return __LINE__;
        }
        return 0;
    }
    // A chunk of 0 would make each size 0, so left would never shrink and the loop would not end.
    // Only the USB path needs the value.
    if (chunk == 0) {
        LogPrint("err: %s %d chunk 0\n", __func__, __LINE__);
        return __LINE__;
    }
    uint8_t *piece = (uint8_t *)buf;
    uint32_t left = length;
    while (left > 0) {
        // With length 1300, address 0x1000 and chunk 512 the pieces are 512 bytes at 0x1000, 512
        // at 0x1200 and 276 at 0x1400. A failure stops at that piece, and the ones before it stay
        // transferred.
        uint32_t size = left < chunk ? left : chunk;
        int ret = cmd_pol_xfer(dev, piece, address, size, flags);
        if (ret != 0) {
            LogPrint("err: %s %d addr 0x%x size %u ret %d\n", __func__, __LINE__, address, size, ret);
            return __LINE__;
        }
        piece += size;
        address += size;
        left -= size;
    }
    return 0;
}

int pol_down_cfg_para(const plug_para_t *plug, burn_dev *dev, void *buf, uint32_t length) {
    if (plug == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The buffer holds the DRAM record with the CPU record directly behind it, so one run of bytes
    // carries both. A null dev or buf, or a length of 0, is refused inside pol_cmd_xfer.
    int ret = pol_cmd_xfer(dev, buf, plug->cfg_addr, length, 0, plug->pol_xfer_len);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int get_dram_id(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, int *id) {
    if (para == NULL || plug == NULL || id == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t word = 0;
    int ret = pol_cmd_xfer(dev, &word, plug->dram_id_addr, sizeof word, POL_DIR_IN, plug->pom_xfer_len);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // A word of 0x1400 gives 0x1400 >> 10 = 5, and 5 & 7 = 5, which down_dram_program maps to
    // pom_lp3. The mask keeps the id within 0..7, the size of that table.
    LogPrint("id = 0x%x\n", word);
    *id = (int)(word >> 10 & 7);
    LogPrint("*dram_id = 0x%x\n", *id);
    return 0;
}

int pol_run_app(burn_dev *dev, uint32_t address, uint8_t arg) {
    if (dev == NULL || dev->handle == 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    int ret = cmd_pol_run(dev, address, arg);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int pol_read_run_flag(burn_dev *dev, const plug_para_t *plug, int *finished) {
    if (plug == NULL || finished == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    *finished = 0;
    pol_run_flag flag = {};
    int ret = cmd_pol_xfer(dev, &flag, plug->pol_fin_addr, sizeof flag, POL_DIR_IN);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // Both words must match, so memory that merely holds a 1 does not pass for a finished program.
    // A mismatch is no failure: the result is 0 with *finished still 0, and the caller may read
    // again.
    if (flag.magic != plug->pol_fin_magic || flag.flag != 1) {
        LogPrint("err: %s %d pol_run_flag.magic 0x%08x flag %d\n", __func__, __LINE__, flag.magic, (int)flag.flag);
        return 0;
    }
    *finished = 1;
    return 0;
}

// A failed read and a program still running both come back nonzero here; a caller that must tell
// them apart uses pol_read_run_flag.
int pol_check_run_flag(burn_dev *dev, const plug_para_t *plug) {
    int finished = 0;
    if (pol_read_run_flag(dev, plug, &finished) != 0) return __LINE__;
    return finished ? 0 : __LINE__;
}

int pol_clear_run_flag(burn_dev *dev, const plug_para_t *plug) {
    if (plug == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The magic is written along with flag 0, so afterwards only the flag word has to change to 1.
    // Clearing must come before the run, or a 1 left by an earlier program would count as this
    // one's end.
    pol_run_flag flag = {plug->pol_fin_magic, 0, {0, 0}};
    int ret = cmd_pol_xfer(dev, &flag, plug->pol_fin_addr, sizeof flag, 0);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

// run_steps logs a failure of this call but still ends with success; only the progress message 2
// is then left out.
int pol_dis_dev(burn_dev *dev) {
    int ret = cmd_disconnect_dev(dev);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int pol_get_plug_cfg(const cfgjson_if *json, cfgjson_config *handle, plug_para_t *plug) {
    int ret = fill_plug_cfg(json, handle, plug);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}
