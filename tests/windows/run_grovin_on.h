// What a Windows test needs beyond run_grovin: grovin.exe started on handles of the test's own.
#pragma once

#include <string>
#include <vector>
#include <windows.h>

// A temporary file, open for reading and writing, that a child inherits and that goes away when
// its last handle is closed.
HANDLE scratch_file();

// Everything in the file from its start; closes `file`.
std::string read_all(HANDLE file);

// Runs grovin with `in`, `out` and `err` as its standard handles (null: none), which it inherits,
// and waits for it. Returns its exit status; a run still going after `seconds` is ended, with
// status 142.
int run_grovin_on(const std::vector<std::string> &args, HANDLE in, HANDLE out, HANDLE err,
                  unsigned seconds = 60);
