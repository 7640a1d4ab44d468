#!/bin/sh
# Runs a program of a ppc64el build under qemu-ppc64le (Debian: qemu-user), which finds the
# ppc64el C++ runtime in the cross sysroot.
#   ppc64el_run.sh PROGRAM [ARGUMENT...]
# Debian's ppc64el kernel has pages of 64 KiB, and qemu-user's own are 4 KiB: so grovin, and only
# grovin, is told that a page is 64 KiB (-p 65536), and every test runs it with the page size it
# has on such a machine. qemu only shows the size, to sysconf and in where it places maps; under
# them the host's 4 KiB pages are mapped and fault. The test programs keep qemu's own pages: with
# -p 65536, qemu 7.2 ends a GoogleTest program as it starts (getrandom fails with EFAULT on the C
# library's own memory, then SIGSEGV).
sysroot=/usr/powerpc64le-linux-gnu
case $1 in
  */grovin) exec qemu-ppc64le -p 65536 -L "$sysroot" "$@" ;;
  *) exec qemu-ppc64le -L "$sysroot" "$@" ;;
esac
