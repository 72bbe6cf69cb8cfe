// XSHA224.DLL: the module frame joined to SHA-224, which runs on the SHA-256
// code beside it.
#include "sha256.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(SHA224Context, 28, SHA224Reset, SHA224Input, SHA224Result)
