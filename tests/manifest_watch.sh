# Sourced by the install and package tests, after setting `build` and `work`: counts failures,
# and watches the build folder's install_manifest.txt, which lists what the user last installed
# and which no test may change.
. "$(dirname "$0")/failures.sh"

manifest=$build/install_manifest.txt
manifest_state() {
  if [ -e "$manifest" ]; then
    stat -c '%s %y' "$manifest" && cksum <"$manifest"
  else
    echo absent
  fi
}
manifest_before=$(manifest_state)

# Makes the package of one cpack generator into $work/out. Under a umask that lets the group
# write, the modes in the package come from the install rules.
make_package() { # generator
  (cd "$build" && umask 002 && cpack -G "$1" -B "$work/out" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    exit 1
  }
  [ "$(manifest_state)" = "$manifest_before" ] || fail "cpack rewrote $manifest"
}
