# Cross build for 32-bit x86 (Debian's i386) with Debian's g++-i686-linux-gnu; the tests run under
# qemu-i386 (Debian: qemu-user), which finds the i386 C++ runtime in the cross sysroot.
# The sysroot's libraries come first on the library path: the loader's cache would otherwise
# give the host's 32-bit C library (Debian: libc6-i386, which clang's runtime pulls in), of
# another release than the sysroot's loader, and every fork then hangs inside it.
#   cmake -B build-i686 --toolchain cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu
                               -E LD_LIBRARY_PATH=/usr/i686-linux-gnu/lib)
