/* Code pages and locale. */
#pragma once
#include <minwindef.h>
