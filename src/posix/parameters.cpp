// The parameters on POSIX systems: bytes, as given.
#include "system.h"

char **utf8_parameters(int & /*argc*/, char *argv[]) {
  return argv;
}
