/* File mapping. */
#pragma once
#include <minwindef.h>
