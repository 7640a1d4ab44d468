# Sourced by the tests of the README's examples of many traces at once: traces of blocks with
# codes around the selected ones, different for each seed, TIMES as long as the shortest when it
# is given.
#
#   trace SEED [TIMES] >FILE

trace() { # SEED [TIMES]
  awk -v seed="$1" -v times="${2:-1}" 'BEGIN {
    print "Probex trace capture " seed
    for (i = 0; i < (40 + seed * 7) * times; i++) {
      printf "/* start TP 0x%04X */\n", (i * 7 + seed) % 40
      for (j = 0; j <= (i + seed) % 4; j++) print "  ts=" i "." j " data " seed
    }
  }'
}
