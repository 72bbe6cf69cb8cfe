// hashrun-sum: prints the digest of each FILE in a list line, computed by
// the method module that hashrun loads for the same method name, several
// files at a time; with -c, checks lists as hashrun-check does.
//
//   hashrun-sum [OPTION]... METHOD [FILE]...
#include "companion_main.hpp"

int main(int argc, char** argv) { return companion_main(companion_program::sum, argc, argv); }
