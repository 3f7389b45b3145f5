# Cross-builds Crease for 64-bit Windows with Debian's mingw-w64 (the posix threads variant).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CREASE_MINGW_PREFIX x86_64-w64-mingw32)
# The plain x86_64-w64-mingw32-g++ is the win32-threads variant, which lacks std::thread and the
# other C++11 threading that the C++ library's headers expect.
set(CMAKE_C_COMPILER ${CREASE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CREASE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CREASE_MINGW_PREFIX}-windres)
set(CMAKE_NM ${CREASE_MINGW_PREFIX}-nm)

set(CMAKE_FIND_ROOT_PATH /usr/${CREASE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would find the build machine's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "")

# One file each, needing only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
