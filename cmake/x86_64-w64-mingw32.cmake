# Cross build for Windows on x86-64 with Debian's g++-mingw-w64-x86-64-posix:
#   cmake -B build-windows --toolchain cmake/x86_64-w64-mingw32.cmake
# The same as -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
# -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix. The tests run under Wine (Debian: wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
