/* Generic-text mappings (the narrow forms). */
#pragma once
#include <minwindef.h>
