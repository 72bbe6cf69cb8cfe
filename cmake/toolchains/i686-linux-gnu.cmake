# 32-bit x86 (i686). An x86-64 Linux kernel runs i686 programs itself, so
# no emulator is named; the programs are linked to the cross libraries'
# loader and libraries under /usr/i686-linux-gnu, so that they start on a
# host with no i386 libraries installed. (That binds them to this host's
# layout: a build for testing, not for shipping.)
set(HASHRUN_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HASHRUN_QEMU "")
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--dynamic-linker=${HASHRUN_CROSS_SYSROOT}/lib/ld-linux.so.2 -Wl,-rpath,${HASHRUN_CROSS_SYSROOT}/lib")
