# Cross build for 32-bit Windows with Debian's mingw-w64 (packages g++-mingw-w64-i686, binutils-mingw-w64-i686);
# the archiver and the other binutils are found through the compiler's prefix. The C and C++ runtimes are
# linked statically, so tovelmi.exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# TOVELMI_MINGW_THREADS=posix picks the compilers with the POSIX thread model (std::mutex and std::thread,
# which GoogleTest needs), for the Windows test of the Wine tests; the program is built with the default.
if(TOVELMI_MINGW_THREADS)
  set(mingw_suffix -${TOVELMI_MINGW_THREADS})
endif()
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc${mingw_suffix})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++${mingw_suffix})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs that a build step runs are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
