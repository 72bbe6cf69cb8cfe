// XSHA1.DLL: the module frame joined to SHA-1.
//
// The frame zeroes its 20 digest bytes before SHA1Result runs, and SHA1Result
// writes none of them when the context has stopped (input after a result
// without a new DIGESTINIT, or a message of 2^61 bytes or more). DIGESTRESULT
// then renders forty zeros: text of the same form, and no digest of anything.
#include "sha1.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(SHA1Context, 20, SHA1Reset, SHA1Input, SHA1Result)
