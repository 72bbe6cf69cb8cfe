// The one main of the companions, as coreutils' digest programs are one
// main over one option table: hashrun-sum makes lists and, with --check,
// checks them; hashrun-check is hashrun-sum --check, with the checking
// options alone. Each program's own file is a wrapper that names it.
#pragma once

enum class companion_program { sum, check };

int companion_main(companion_program program, int argc, char** argv);
