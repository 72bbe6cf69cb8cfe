# The part that every cross toolchain file here shares: Debian's cross
# compilers (g++-<triple>), the target's libraries under /usr/<triple>, and
# qemu-user as the emulator that CTest, gtest_discover_tests and the tests'
# program runner start the build's programs with. The including file sets
# HASHRUN_CROSS_TRIPLE, CMAKE_SYSTEM_PROCESSOR and HASHRUN_QEMU (empty where
# the host runs the target's programs itself).
#
# qemu takes the CPU model it emulates from the environment variable
# QEMU_CPU (e.g. "max" or "cortex-a53"), which every program it starts
# inherits, so one build is tested on several models; unset, its default.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER "${HASHRUN_CROSS_TRIPLE}-gcc")
set(CMAKE_CXX_COMPILER "${HASHRUN_CROSS_TRIPLE}-g++")
set(HASHRUN_CROSS_SYSROOT "/usr/${HASHRUN_CROSS_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH "${HASHRUN_CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(HASHRUN_QEMU)
  # The static qemu, so that an LD_PRELOAD meant for the target's loader is
  # not taken up by the host's; -L gives it the target's loader and libraries.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${HASHRUN_QEMU}" -L "${HASHRUN_CROSS_SYSROOT}")
endif()
