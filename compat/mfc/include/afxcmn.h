#pragma once
/* Common controls (progress bar, ...): part of the framework header here. */
#include <afxwin.h>
