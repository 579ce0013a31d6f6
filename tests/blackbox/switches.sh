#!/usr/bin/env bash
# Command-line switches are whole arguments after the program path.
source "$(dirname "$0")/common.bash"

# "-vr" alone reads the "vr" section: without it the file is defective. (With a runtime that
# has a headset: without one the viewer runs as on the desktop.)
d=$(new_demo vr); edit_json "$d/setting.json" 'del j["vr"]'
XR_RUNTIME_JSON=$BIN/../xr_runtime/runtime.json run_headless "$d" -vr
expect_rc 255 vr-reads-vr-section
expect_log "$d" vr-reads-vr-section '"vr" is missing'

# "-window" wins over "-vr" in either order: the "window" section is read.
for args in "-vr -window" "-window -vr"; do
  rm -f "$d/log.txt"
  run_headless "$d" $args
  expect_rc 1 "desktop with '$args'"
done

# Without "-d" nothing at debug level is written...
d=$(new_demo plain)
run_headless "$d"
grep -q "デバッグ開始" "$d/log.txt" && fail "debug without -d" || pass "no debug without -d"
# ...nor when the program path holds "-vr" and "-d": a viewer in a folder named so starts
# on the desktop without debug logging (in VR mode without a runtime it would say so).
mkdir -p "$WORK/my-vr-d"
ln -s "$VIEWER" "$WORK/my-vr-d/viewer"
rm -f "$d/log.txt"
(cd "$d" && env -u DISPLAY "$WORK/my-vr-d/viewer" >/dev/null 2>&1)
grep -qE "デバッグ開始|\[debug\]|no VR headset" "$d/log.txt" &&
  fail "a folder named my-vr-d switched something on: $(cat "$d/log.txt")" ||
  pass "a folder named my-vr-d switches nothing on"
# ...and "-d" given switches it on; an argument that is no switch is said to be ignored.
run_headless "$d" -d --fresh
expect_log "$d" with-d "[debug] デバッグ開始"
expect_out unknown-argument 'unknown command-line argument "--fresh" is ignored'

# The log is appended to, never truncated.
before=$(wc -l < "$d/log.txt")
run_headless "$d"
after=$(wc -l < "$d/log.txt")
[ "$after" -gt "$before" ] && pass "log appended" || fail "log not appended ($before -> $after)"

finish
