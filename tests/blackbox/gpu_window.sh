#!/usr/bin/env bash
# Under Xvfb, through Vulkan: the viewer presents frames to its window (a screenshot shows
# the frame's black clear colour inside the window), a resize rebuilds the swap chain at the
# new size while the frame images keep theirs, and closing the window ends it cleanly.
source "$(dirname "$0")/common.bash"
# The quit waits for a frame still on the GPU, so that it always ends with the teardown.
export VYN_TEST_QUIT_WAITS_FOR_GPU=1
VIEWER=$HOOKED

d=$(new_demo gpu_window)
no_girls "$d"
# No stage: the frames stay black, so the screenshots show where the window's picture is.
edit_json "$d/setting.json" 'j["window"]["window_x"] = 320; j["window"]["window_y"] = 200; j["window"]["render_scale"] = 2; j["stage_type"] = "none"'
cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3
start_viewer "$viewer" "$xwin" "$dir" -d
# The root is white (-wr) where the window is not; the client area shows the frame. A loaded
# machine may take a while to present: shoot until the frame's black covers the client area.
black() { convert "$1" -fill white +opaque black -fill black -opaque black -format '%[fx:int(w*h*(1-mean)+0.5)]' info:; }
shoot() {
  for _ in $(seq 1 120); do
    sleep 0.5
    import -window root "$1"
    [ "$(black "$1")" -ge "$2" ] && return
  done
}
shoot "$dir/before.png" $((320 * 200 * 9 / 10))
"$xwin" resize "VYN Model Viewer" 500 260
shoot "$dir/after.png" $((500 * 260 * 9 / 10))
"$xwin" close "VYN Model Viewer"
end_viewer 60
SH
OUT=$(xvfb "-screen 0 1024x768x24 -wr" -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" "$HERE" 2>&1)
RC=$?
expect_rc 0 "open, resize, close"
expect_log "$d" "first swap chain" "swap chain 320x200, frame images 640x400"
expect_log "$d" "rebuilt swap chain" "swap chain 500x260, frame images 640x400"
expect_end "$d" "clean end"
# Count the black pixels of each screenshot: without a scene renderer the wrapper presents
# black frames (a renderer attached by the application changes this picture).
black() { convert "$1" -fill white +opaque black -fill black -opaque black -format '%[fx:int(w*h*(1-mean)+0.5)]' info:; }
if [ -f "$d/before.png" ] && [ -f "$d/after.png" ]; then
  b=$(black "$d/before.png"); a=$(black "$d/after.png")
  [ "$b" -ge $((320 * 200 * 9 / 10)) ] && pass "presented before resize ($b black)" || fail "before resize: $b black pixels"
  [ "$a" -ge $((500 * 260 * 9 / 10)) ] && pass "presented after resize ($a black)" || fail "after resize: $a black pixels"
else
  fail "no screenshots: $OUT"
fi
finish
