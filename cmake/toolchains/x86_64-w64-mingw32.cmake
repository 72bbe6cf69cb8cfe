# 64-bit Windows with Debian's mingw-w64 cross compiler (g++-mingw-w64-x86-64,
# its POSIX thread model, which std::thread in the tests needs), the built
# programs started under wine. Everything is linked statically (libgcc,
# libstdc++, winpthread), so that hashrun.exe and each X*.DLL depend on
# system DLLs alone and a module's folder need hold nothing but the module.
#
# The programs run under wine through wine-run.sh, in a wine prefix of the
# build's own under the build folder, made at the first start (about 5 s),
# so that no user's ~/.wine is touched and a fresh machine needs no setup.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HASHRUN_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER "${HASHRUN_CROSS_TRIPLE}-gcc-posix")
set(CMAKE_CXX_COMPILER "${HASHRUN_CROSS_TRIPLE}-g++-posix")
set(CMAKE_RC_COMPILER "${HASHRUN_CROSS_TRIPLE}-windres")
set(CMAKE_FIND_ROOT_PATH "/usr/${HASHRUN_CROSS_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh"
    "${CMAKE_BINARY_DIR}/wineprefix")
