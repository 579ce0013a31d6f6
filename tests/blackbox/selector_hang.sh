#!/usr/bin/env bash
# A selector.lua that never returns: the viewer stops it after its time limit with the
# selector's error, and a close of the window or SIGTERM/SIGINT ends the viewer at once.
source "$(dirname "$0")/common.bash"

d=$(new_demo hang)
printf 'function Select() while true do end end\nfunction Next() end\nfunction Prev() end\n' \
  > "$d/selector.lua"
cat > "$WORK/session.sh" <<'SH'
set -u
viewer=$1 xwin=$2 dir=$3 mode=$4
cd "$dir"
# A background job starts with SIGINT ignored; the viewer gets it back as a terminal gives it.
python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
  "$viewer" -d >"$dir/out.txt" 2>&1 & pid=$!
if ! "$xwin" wait "VYN Model Viewer" 20 >/dev/null; then echo "no window"; kill -9 $pid; exit 3; fi
sleep 0.5
case $mode in
  close) "$xwin" close "VYN Model Viewer" ;;
  term) kill -TERM $pid ;;
  int) kill -INT $pid ;;
  wait) ;;
esac
# Well within the time limit for the first three; past it for "wait".
limit=20; [ "$mode" = wait ] && limit=150
for _ in $(seq $limit); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { echo "still running"; kill -9 $pid; exit 4; }
wait $pid
SH
for mode in close term int; do
  run_session "$d" $mode
  expect_rc 0 "$mode"
  expect_log "$d" "$mode" "[info] selector.lua stopped: the viewer is closing"
  expect_log "$d" "$mode" "[debug] end application"
done

run_session "$d" wait
expect_rc 1 time-limit
expect_log "$d" time-limit "[critical] Selectの呼び出しに失敗しました。"
expect_log "$d" time-limit "selector.lua stopped: one call ran longer than 5000 ms"

finish
