#pragma once
/* Extended dialogs: part of the framework header here. */
#include <afxwin.h>
