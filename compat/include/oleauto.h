/* BSTR and VARIANT. */
#pragma once
#include <minwindef.h>
