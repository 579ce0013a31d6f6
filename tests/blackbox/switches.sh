#!/usr/bin/env bash
# Command-line switches are plain substring searches of the whole command line.
source "$(dirname "$0")/common.bash"

# "-vr" alone reads the "vr" section: without it the file is defective. (With a runtime that
# has a headset: without one the viewer runs as on the desktop.)
d=$(new_demo vr); edit_json "$d/setting.json" 'del j["vr"]'
XR_RUNTIME_JSON=$BIN/../xr_runtime/runtime.json run_headless "$d" -vr
expect_rc 255 vr-reads-vr-section
expect_log "$d" vr-reads-vr-section "key 'vr' not found"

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
# ...unless the program path itself holds "-d".
mkdir -p "$WORK/my-dir"
ln -s "$VIEWER" "$WORK/my-dir/viewer"
(cd "$d" && env -u DISPLAY "$WORK/my-dir/viewer" >/dev/null 2>&1)
expect_log "$d" path-with-d "[debug] デバッグ開始"

# The log is appended to, never truncated.
before=$(wc -l < "$d/log.txt")
run_headless "$d"
after=$(wc -l < "$d/log.txt")
[ "$after" -gt "$before" ] && pass "log appended" || fail "log not appended ($before -> $after)"

finish
