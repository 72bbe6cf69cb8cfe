// XSHA1.DLL: the module frame joined to SHA-1.
#include "sha1.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(SHA1Context, 20, SHA1Reset, SHA1Input, SHA1Result)
