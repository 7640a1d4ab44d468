// The standard streams on Windows: every byte passes as it is.
#include "system.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

// grovin reads and writes the streams' handles itself, which pass every byte as it is. Binary
// mode keeps the C runtime, should anything go through it, from turning "\n" into "\r\n" on the
// way out, "\r\n" into "\n" on the way in, or taking 0x1A for the end of the input.
void set_up_streams() {
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}
