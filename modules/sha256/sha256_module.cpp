// XSHA256.DLL: the module frame joined to SHA-256.
#include "sha256.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(SHA256Context, 32, SHA256Reset, SHA256Input, SHA256Result)
