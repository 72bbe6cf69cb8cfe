// Whether the build carries AddressSanitizer (the asan preset), which
// reserves address space of its own: limits on memory, and valgrind, do not
// apply to such a program.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define HASHRUN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HASHRUN_SANITIZED 1
#endif
#endif
