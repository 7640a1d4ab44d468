// Turning command-line parameters into selected codes.
#pragma once

#include <string>
#include <string_view>

#include "code_set.h"

// Splits one parameter at blanks and commas and reads each piece with parse_code_list.
void parse_parameter(std::string_view text, code_set &set, std::string &messages);

// Reads one code list: codes and ranges in decimal, or in hex when it holds an x anywhere. Adds
// what it can read to `set`; the first thing it cannot read ends the list with a message appended
// to `messages`.
void parse_code_list(std::string_view token, code_set &set, std::string &messages);
