/* Files and folders. */
#pragma once
#include <minwindef.h>
