# Writes a synthetic Probex trace body of about `bytes` bytes to standard output, the same every
# time: kind=normal (blocks of 1-40 lines of 40-120 characters), comments (normal, with a "/*"
# comment line after every start line, as real traces have about as many of each), tiny (every
# line opens a block), long (blocks of a few lines of 100 KB and more) or comment_lines (nothing
# but comment lines). Codes are 0-4095.
function next_random(n) {
  # 69069 keeps every product below 2^53, so awk's doubles hold it exactly
  seed = (seed * 69069 + 1) % 4294967296
  return int(seed / 65536) % n
}
# Comments as a capture tool leaves them; one begins as the start marker does, up to "/* start ".
function comment_line(form) {
  form = next_random(4)
  if (form == 0)
    return sprintf("/* TP 0x%04X: %d records, %d bytes */", next_random(4096), 1 + next_random(40), 8 * next_random(500))
  if (form == 1)
    return sprintf("/* cpu %d: buffer wrapped, %d events lost */", next_random(8), next_random(1000))
  if (form == 2)
    return sprintf("/* end TP 0x%04X */", next_random(4096))
  return sprintf("/* start of capture window %d */", next_random(100000))
}
function start_line() {
  return sprintf("/* start TP 0x%04X */ ts=%d.%06d cpu=%d", next_random(4096), next_random(100), next_random(1000000), next_random(8))
}
BEGIN {
  seed = 20261222
  text = "  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f de ad be ef ca fe ba be"
  while (length(text) < 400000)
    text = text " " text
  written = 0
  while (written < bytes) {
    if (kind == "comment_lines") {
      line = comment_line()
      print line
      written += length(line) + 1
      continue
    }
    line = start_line()
    print line
    written += length(line) + 1
    if (kind == "comments") {
      line = comment_line()
      print line
      written += length(line) + 1
    }
    if (kind == "tiny")
      continue
    lines = kind == "long" ? 1 + next_random(3) : 1 + next_random(40)
    for (i = 0; i < lines; i++) {
      width = kind == "long" ? 100000 + next_random(300000) : 40 + next_random(81)
      line = substr(text, 1 + next_random(1000), width)
      print line
      written += width + 1
    }
  }
}
