// XFLOOR.DLL, for the benchmark only: a method module that takes the bytes
// and does nothing with them, so that a run of `hashrun floor FILE` costs
// what the program, the read path and the entry calls cost without a
// method. Its digest text is always sixteen zeros.
#include <hashrun/digest_module.hpp>

namespace {

struct floor_ctx {
  unsigned char unused;
};

void floor_init(floor_ctx*) {}
void floor_update(floor_ctx*, const unsigned char*, unsigned int) {}
void floor_final(floor_ctx*, unsigned char*) {}

}  // namespace

HASHRUN_DIGEST_MODULE(floor_ctx, 8, floor_init, floor_update, floor_final)
