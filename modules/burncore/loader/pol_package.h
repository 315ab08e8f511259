/* The package and modules one loader-stage step works with, and the paths of its files: the
   work folder's extracted items, or the program folder's "platform" files in product mode. */
#pragma once

#include "dorvat_para.h"

#include <if_center.h>
#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>

#include <windows.h>

typedef struct pol_package {
    const strpool_if *strpool;
    const pkgread_if *pkgread;
    const rotcodec_if *rotcodec;
    pkg_handle *handle;
} pol_package;

/* Looks up strpool, pkgread and rotcodec and opens PKGPath; a NULL handle is a failure. */
int pol_package_open(dorvat_thread_para *para, interface_center *center, pol_package *pkg);
/* Closes an opened package (nothing to do when none is open). */
int pol_package_close(pol_package *pkg);
/* Takes item out of the package into path. */
int pol_package_extract(pol_package *pkg, const char *item, const char *path);

/* 1 in product mode (mode byte 5). */
int pol_product_mode(const dorvat_thread_para *para);
/* out = "<program folder>/platform/<name>". */
int pol_platform_path(const char *name, char out[MAX_PATH]);
/* out = "<WorkDir>/<name>". */
int pol_work_path(const dorvat_thread_para *para, const char *name, char out[MAX_PATH]);
