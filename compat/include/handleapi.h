/* Kernel object handles. */
#pragma once
#include <minwindef.h>
