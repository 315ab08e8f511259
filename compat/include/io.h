/* C runtime: file access and low-level files. */
#pragma once
#include <minwindef.h>
