// Windows never maps its input (read_source.cpp reads it): no bytes lie in a map there,
// and the output has no map to check.
#include "system.h"

stream_status map_intact(const map_source & /*map*/) {
  return {};
}
