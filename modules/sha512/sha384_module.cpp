// XSHA384.DLL: the module frame joined to SHA-384, which runs on the SHA-512
// code beside it.
#include "sha512.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(SHA384Context, 48, SHA384Reset, SHA384Input, SHA384Result)
