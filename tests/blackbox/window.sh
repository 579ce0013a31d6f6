#!/usr/bin/env bash
# Under Xvfb: the window "VYN Model Viewer" opens, follows a resize, and closing it ends
# the viewer with status 0 and "end application"; SIGTERM ends it the same way.
source "$(dirname "$0")/common.bash"

d=$(new_demo window)
cat > "$WORK/session.sh" <<'SH'
set -u
viewer=$1 xwin=$2 dir=$3 mode=$4
cd "$dir"
"$viewer" -d >"$dir/out.txt" 2>&1 & pid=$!
if ! "$xwin" wait "VYN Model Viewer" 20 >/dev/null; then echo "no window"; kill -9 $pid; exit 3; fi
sleep 0.5
if [ "$mode" = close ]; then
  "$xwin" resize "VYN Model Viewer" 640 360
  sleep 0.5
  "$xwin" close "VYN Model Viewer"
else
  kill -TERM $pid
fi
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { echo "still running"; kill -9 $pid; exit 4; }
wait $pid
SH
for mode in close term; do
  run_session "$d" $mode
  expect_rc 0 "$mode"
  expect_log "$d" "$mode" "[debug] start application"
  expect_log "$d" "$mode" "[debug] end application"
done
# The resize reached the frame loop as a pending size.
run_session "$d" close
expect_log "$d" resize "resize 640x360"

finish
