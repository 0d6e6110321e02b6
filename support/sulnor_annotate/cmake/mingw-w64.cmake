# Cross-compiles for 64-bit Windows with MinGW-w64's g++ of the posix thread
# model (Debian: apt-get install g++-mingw-w64-x86-64-posix), and runs what it
# builds under wine (Debian: apt-get install wine64), CTest's runs and the
# test discovery's alike.
#
#     cmake -S support/sulnor_annotate -B BUILD_DIR \
#           --toolchain support/sulnor_annotate/cmake/mingw-w64.cmake \
#           -DSULNOR_GTEST_SOURCE_DIR=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The executables carry the C++ runtime (libstdc++, libgcc, winpthread)
# themselves, so wine needs no MinGW DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Libraries and headers come from the MinGW-w64 sysroot only; programs from
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
