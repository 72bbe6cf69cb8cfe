// <windows.h> and os2.hpp in one translation unit. Both name the types
// HFILE, HMODULE and ULONG (as different types) and NO_ERROR, so Win32's are
// renamed while <windows.h> is read: in this layer HFILE, HMODULE and ULONG
// are those of os2.hpp, and Win32's are win32_hfile, win32_hmodule and
// win32_ulong. NO_ERROR is 0 in both.
#pragma once

#define HFILE win32_hfile
#define HMODULE win32_hmodule
#define ULONG win32_ulong
#include <windows.h>
#undef HFILE
#undef HMODULE
#undef ULONG
#undef NO_ERROR

#include "os2.hpp"
