// The command line's parameters as the same bytes on every system.
#pragma once

// The parameters, argv[0] to argv[argc - 1] and a null after them, as UTF-8 text: the same
// characters give the same bytes, and so the same codes and messages, on every system. POSIX
// systems pass them as the bytes given, which stay as they are. Windows passes UTF-16, of which
// the C runtime's argv holds the ANSI code page's stand-ins (a fullwidth 1 becomes a 1): there the
// parameters are made again from the UTF-16 command line, in storage that lasts the run, and
// `argc` becomes their count. Throws std::bad_alloc when there is no memory for them.
char **utf8_parameters(int &argc, char *argv[]);
