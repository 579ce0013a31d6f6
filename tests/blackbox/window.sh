#!/usr/bin/env bash
# Under Xvfb: the window "VYN Model Viewer" opens, follows a resize, and closing it ends
# the viewer with status 0 and "end application"; SIGTERM ends it the same way.
source "$(dirname "$0")/common.bash"
# The quit waits for a frame still on the GPU, so that it always ends with the teardown.
export VYN_TEST_QUIT_WAITS_FOR_GPU=1
VIEWER=$HOOKED

d=$(new_demo window)
no_girls "$d"
cat > "$WORK/session.sh" <<'SH'
set -u
source "$5/session.bash"
viewer=$1 xwin=$2 dir=$3 mode=$4
start_viewer "$viewer" "$xwin" "$dir" -d
if [ "$mode" = close ]; then
  "$xwin" resize "VYN Model Viewer" 640 360
  # A close in the frame of the resize would end the loop before the resize is applied.
  wait_log "resize 640x360" 60
  "$xwin" close "VYN Model Viewer"
else
  kill -TERM $pid
fi
end_viewer 60
SH
for mode in close term; do
  rm -f "$d/log.txt"
  OUT=$(xvfb "-screen 0 1600x1000x24" -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" $mode "$HERE" 2>&1)
  RC=$?
  expect_rc 0 "$mode"
  expect_log "$d" "$mode" "[debug] start application"
  expect_end "$d" "$mode"
done
# The resize reached the frame loop as a pending size.
rm -f "$d/log.txt"
xvfb "-screen 0 1600x1000x24" -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" close "$HERE" >/dev/null 2>&1
expect_log "$d" resize "resize 640x360"

finish
