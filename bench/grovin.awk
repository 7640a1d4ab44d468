# The filter written in awk, for comparison: keeps the header and the TP blocks whose codes are
# listed in `codes` (decimal, separated by commas), or every block when all=1.
BEGIN {
  keep = 1
  n = split(codes, list, ",")
  for (i = 1; i <= n; i++)
    wanted[list[i] + 0] = 1
  digits = "0123456789abcdef"
}
/^\/\* start TP 0x/ {
  if (all) {
    keep = 1
  } else {
    text = tolower(substr($0, 15, 8))
    code = 0
    for (i = 1; i <= length(text) && (d = index(digits, substr(text, i, 1))) > 0; i++)
      code = code * 16 + d - 1
    keep = i > 1 && (code in wanted)
  }
}
keep
