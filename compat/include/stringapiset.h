/* Code-page conversion. */
#pragma once
#include <minwindef.h>
