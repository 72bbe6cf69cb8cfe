# 32-bit Arm (Debian armhf: ARMv7-A, hard-float), run under qemu-arm.
set(HASHRUN_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(HASHRUN_QEMU qemu-arm-static)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
