/* COM. */
#pragma once
#include <minwindef.h>
