/* OLE: COM with automation types. */
#pragma once
#include <objbase.h>
#include <oleauto.h>
