# Writes a synthetic Probex trace body of about `bytes` bytes to standard output, the same every
# time: kind=normal (blocks of 1-40 lines of 40-120 characters), tiny (every line opens a block)
# or long (blocks of a few lines of 100 KB and more). Codes are 0-4095.
function next_random(n) {
  # 69069 keeps every product below 2^53, so awk's doubles hold it exactly
  seed = (seed * 69069 + 1) % 4294967296
  return int(seed / 65536) % n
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
    line = start_line()
    print line
    written += length(line) + 1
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
