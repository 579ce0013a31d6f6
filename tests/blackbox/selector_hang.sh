#!/usr/bin/env bash
# A selector.lua that never returns: the viewer stops it after its time limit with the
# selector's error, and a close of the window or SIGTERM/SIGINT ends the viewer at once.
source "$(dirname "$0")/common.bash"

d=$(new_demo hang)
printf 'function Select() while true do end end\nfunction Next() end\nfunction Prev() end\n' \
  > "$d/selector.lua"
cat > "$WORK/session.sh" <<'SH'
set -u
source "$5/session.bash"
viewer=$1 xwin=$2 dir=$3 mode=$4
# A background job starts with SIGINT ignored; the viewer gets it back as from a terminal.
start_viewer python3 "$xwin" "$dir" \
  -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
  "$viewer" -d
sleep 0.5
case $mode in
  close) "$xwin" close "VYN Model Viewer" ;;
  term) kill -TERM $pid ;;
  int) kill -INT $pid ;;
esac
# The log tells a stop by the close from one by the 5 s time limit; the deadlines only
# bound a hang.
end_viewer 60
SH
session() {
  rm -f "$d/log.txt"
  OUT=$(xvfb -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" "$1" "$HERE" 2>&1)
  RC=$?
}
for mode in close term int; do
  session $mode
  expect_rc 0 "$mode"
  expect_log "$d" "$mode" "[info] selector.lua stopped: the viewer is closing"
  expect_end "$d" "$mode"
done

session wait
expect_rc 1 time-limit
expect_log "$d" time-limit "[critical] Selectの呼び出しに失敗しました。"
expect_log "$d" time-limit "selector.lua stopped: one call ran longer than 5000 ms"

finish
