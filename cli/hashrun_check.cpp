// hashrun-check: reads lists of digests and checks each listed file against
// its digest, computed by the method module that hashrun would load for the
// same method name, on several processes at once.
//
//   hashrun-check [OPTION]... METHOD [LIST]...
#include "companion_main.hpp"

int main(int argc, char** argv) { return companion_main(companion_program::check, argc, argv); }
