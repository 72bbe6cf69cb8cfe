// XSHA512.DLL: the module frame joined to SHA-512.
#include "sha512.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(SHA512Context, 64, SHA512Reset, SHA512Input, SHA512Result)
