// Splits each parameter into code lists and reads their codes and ranges into the code set.
#include "code_list.h"

#include "scan.h"

void parse_parameter(std::string_view text, code_set &set, std::string &messages) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == ',') {
      parse_code_list(text.substr(start, i - start), set, messages);
      start = i + 1;
    }
  }
}

void parse_code_list(std::string_view token, code_set &set, std::string &messages) {
  // An x anywhere makes the whole list hex; the x characters themselves are dropped, so "0x1F",
  // "x1F" and "1Fx" all read as 1F.
  std::string stripped;
  radix base = radix::decimal;
  if (token.find('x') != std::string_view::npos || token.find('X') != std::string_view::npos) {
    base = radix::hex;
    for (char c : token)
      if (c != 'x' && c != 'X')
        stripped += c;
    token = stripped;
  }
  size_t p = 0;
  while (p < token.size()) {
    const scanned_number first = scan_number(token.substr(p), base);
    if (!first.found) {
      messages.append("Unable to scan ").append(token.substr(p)).append("\n");
      return;
    }
    p += first.length;
    // A '-' right after a number is a range dash; a '-' where a number starts is its sign, so
    // "-3-5" is the range -3 to 5 and "5--3" the empty range from 5 to -3.
    if (p == token.size() || token[p] != '-') {
      code_set_add(set, first.value);
      continue;
    }
    const scanned_number last = scan_number(token.substr(p + 1), base);
    if (!last.found) {
      messages.append("unable to scan remainder of parameter ")
          .append(token.substr(p))
          .append("\n");
      return;
    }
    p += 1 + last.length;
    code_set_add_range(set, first.value, last.value);
  }
}
