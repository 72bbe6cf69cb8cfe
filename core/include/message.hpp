// The system's text for a return code.
#pragma once

#include "os2.hpp"

// 0 when `buffer` now holds the system's text for `code`, NUL-terminated and
// carrying its own line end; 1 when no text was found (the buffer is then not
// to be used).
int lookup_message(APIRET code, char* buffer, ULONG size);
