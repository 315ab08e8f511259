/* Private profile (INI file) functions. */
#pragma once
#include <minwindef.h>
