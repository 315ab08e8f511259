/* Package access of the engine: open and close through pkgread, and items taken out by name,
   decoded with rotcodec piece by piece, into plain files of the work folder. */
#pragma once

#include <windows.h>

#include <if_center.h>
#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>

#include <stdint.h>

/* Items are read, decoded and written in pieces of this many bytes. */
#define PKG_ITEM_PIECE 16384
#define PKG_ITEM_PIECE_MAX (1u << 20)
/* Selector passed to unpack_get_item_byname by every caller. */
#define PKG_ITEM_SELECTOR 1

/* *out = unpack_init(path, strpool); a NULL handle is no failure here. 0, or a line number when
   an argument is missing. */
int pkg_file_open(const pkgread_if *pkgread, const strpool_if *strpool, const char *path, pkg_handle **out);
/* unpack_uninit; 0, or a line number. */
int pkg_file_close(const pkgread_if *pkgread, pkg_handle *handle);
int pkg_file_isvalid(const pkgread_if *pkgread, pkg_handle *handle);
/* The header's version, after unpack_isvalid. */
int get_pkg_ver(const pkgread_if *pkgread, pkg_handle *handle, uint32_t *ver);

/* Writes item name, decoded, into a new file at out_path of exactly the item's real length,
   and checks the stored bytes read against the item's hash in the package, whatever its codec
   word. 0, or a line number (no such item, a read, decode or write failure, a real length beyond
   the stored bytes, stored bytes that do not sum to the hash); a failure leaves no file. */
int save_pkg_item_to_file(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle, int selector,
                          const char *name, const char *out_path);

/* The same with pieces of piece bytes (16 to PKG_ITEM_PIECE_MAX, a multiple of 16). */
int save_pkg_item_in_pieces(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle, int selector,
                            const char *name, const char *out_path, uint32_t piece);

/* The file's length, 0 when it cannot be opened. */
uint64_t get_file_length(const char *path);

/* out (MAX_PATH bytes) = dir "/" name; a line number when it does not fit or name is not a plain
   file name (empty, or holding '/', '\\', ':' or ".."). */
int pkg_item_path(const char *dir, const char *name, char out[MAX_PATH]);

/* The item name of the package at pkg_path, decoded into path = "<work_dir>/<name>", with the
   package modules of center; the package is closed again. 0, or the line (logged); a failed
   write leaves no file, and path is empty when none could be formed. */
int pkg_item_to_work_file(interface_center *center, const char *pkg_path, const char *work_dir, const char *name,
                          char path[MAX_PATH]);
