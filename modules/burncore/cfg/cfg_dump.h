/* Diagnostics of the engine's configuration that no flow calls: dumps of param_cfg and of the
   update record data_cfg, its file "data_cfg.bin" beside the running program, and the path
   helpers. */
#pragma once

#include "imbr_info.h"
#include "update_cfg.h"

#include <pkgread_if.h>
#include <rotcodec_if.h>

#define DATA_CFG_FILE "data_cfg.bin"
#define DATA_CFG_FILE_SIZE 8192

/* Takes "param_cfg" out of the package into the work folder, logs p0, p1 and the length of its
   "OPT" record and the "DRAM" record in hexadecimal, and removes the file. */
int dump_para_cfg(dorvat_thread_para *para, interface_center *center);
/* Writes the decoded item "param_cfg" into out_path, reading pieces of piece bytes (16 to 1 MiB,
   a multiple of 16). */
int save_cfg_item_to_file(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle, uint32_t piece,
                          const char *out_path);

/* "data_cfg.bin" in the running program's folder: load copies its first 3140 bytes (a shorter
   file fails), write stores the record and zeros up to 8192 bytes. */
int load_data_cfg(data_cfg_t *cfg);
int write_data_cfg(const data_cfg_t *cfg);
/* Logs the record. */
void print_data_cfg(const data_cfg_t *cfg);
/* 0 when each storage entry has the part count and the partition names of info's element. */
int compare_data_cfg(const data_cfg_t *cfg, const imbr_info info[3]);

/* out (MAX_PATH bytes) = path up to its last '/' or '\' (without it), or the text after it. */
int GetFileDirFromPath(const char *path, char *out);
int GetFileNameFromPath(const char *path, char *out);
