# Cross-compiling the engine for 64-bit Windows with Debian's mingw-w64
# (apt-get install g++-mingw-w64-x86-64-posix). The posix thread model gives
# the engine its pthreads (winpthreads); the C and C++ runtimes and
# winpthreads are linked in statically, so the .exe needs no DLLs beside it.
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DARCH=x86-64 -DTEVO_TESTS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TEVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TEVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${TEVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_RC_COMPILER ${TEVO_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TEVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
