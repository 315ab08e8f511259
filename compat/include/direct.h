/* C runtime: folders. */
#pragma once
#include <minwindef.h>
