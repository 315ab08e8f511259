/* IUnknown and IClassFactory. */
#pragma once
#include <minwindef.h>
