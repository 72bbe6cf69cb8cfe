# IBM Z (s390x), 64-bit and big-endian, run under qemu-s390x.
set(HASHRUN_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(HASHRUN_QEMU qemu-s390x-static)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
