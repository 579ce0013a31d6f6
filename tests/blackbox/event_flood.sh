#!/usr/bin/env bash
# Under Xvfb: a burst of mouse moves queued ahead of a resize must not delay it; the frame
# loop takes every waiting event each frame.
source "$(dirname "$0")/common.bash"
# The quit waits for a frame still on the GPU, so that it always ends with the teardown.
export VYN_TEST_QUIT_WAITS_FOR_GPU=1
VIEWER=$HOOKED

d=$(new_demo event_flood)
no_girls "$d"
edit_json "$d/setting.json" 'j["window"]["window_x"] = 320; j["window"]["window_y"] = 200'
cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3
start_viewer "$viewer" "$xwin" "$dir" -d
wid=$(xdotool search --name "VYN Model Viewer" | head -1)
# 6000 moves inside the window in one go: at one event a frame they would take minutes.
moves=()
for i in $(seq 6000); do moves+=(mousemove --window "$wid" $((i % 300 + 5)) $((i % 180 + 5))); done
xdotool "${moves[@]}"
"$xwin" resize "VYN Model Viewer" 400 240
# A close in the same frame as the resize would end the loop before the resize is applied:
# the close waits for the resize.
wait_log "resize 400x240" 60
"$xwin" close "VYN Model Viewer"
end_viewer 60
SH
OUT=$(xvfb -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" "$HERE" 2>&1)
RC=$?
expect_rc 0 "resize and close behind 6000 mouse moves"
expect_log "$d" "resize behind the moves" "resize 400x240"
expect_end "$d" "clean end"
finish
