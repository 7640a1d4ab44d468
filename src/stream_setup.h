// What the process's standard streams need before the run uses them.
#pragma once

// Sets the standard streams up the way this system needs them for a filter.
void set_up_streams();
