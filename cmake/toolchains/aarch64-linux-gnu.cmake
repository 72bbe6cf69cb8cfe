# 64-bit Arm (ARMv8-A), little-endian, run under qemu-aarch64.
set(HASHRUN_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HASHRUN_QEMU qemu-aarch64-static)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
