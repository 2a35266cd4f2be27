# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers. The
# posix flavour is the one whose libstdc++ has std::thread and std::mutex.
# Libraries for Windows are looked for only under the MinGW root and under
# QUORVALE_WINDOWS_PREFIX (where Qt, SQLite and libpq were cross-built); the
# programs the build runs are the host's. Test programs run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVALE_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(QUORVALE_WINDOWS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVALE_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
