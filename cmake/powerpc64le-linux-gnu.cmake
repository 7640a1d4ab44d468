# Cross build for 64-bit little-endian POWER (Debian's ppc64el) with Debian's
# g++-powerpc64le-linux-gnu; the tests run under qemu-ppc64le (Debian: qemu-user) through
# ppc64el_run.sh beside this file, which shows grovin pages of 64 KiB, as Debian's ppc64el kernel
# has.
#   cmake -B build-ppc64el --toolchain cmake/powerpc64le-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CMAKE_CXX_COMPILER powerpc64le-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/powerpc64le-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/ppc64el_run.sh)
