// XMD5.DLL: the module frame joined to MD5.
#include "md5.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(MD5_CTX, 16, MD5Init, MD5Update, MD5Final)
