#!/usr/bin/env bash
# Under Xvfb: after the window is resized to another shape, the capture key saves the
# picture the window shows, at the window's new size, not the frame image squeezed into
# the size the viewer started with.
source "$(dirname "$0")/common.bash"

d=$(new_demo capture_resize)
no_girls "$d"  # the stage alone stands still between the capture and the screenshot
edit_json "$d/setting.json" 'j["window"]["window_x"] = 320; j["window"]["window_y"] = 180'
cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3
start_viewer "$viewer" "$xwin" "$dir" -d
wid=$(xdotool search --name "VYN Model Viewer" | head -1)
"$xwin" resize "VYN Model Viewer" 360 360
for _ in $(seq 200); do grep -q "resize 360x360" "$dir/log.txt" 2>/dev/null && break; sleep 0.1; done
xdotool windowfocus --sync "$wid"
sleep 1
capture resized
import -window "$wid" "$dir/window.png"
"$xwin" close "VYN Model Viewer"
end_viewer 60
SH
OUT=$(xvfb "-screen 0 1024x768x24" -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" "$HERE" 2>&1)
RC=$?
expect_rc 0 "resize and capture"
expect_log "$d" "resized" "resize 360x360"
if [ -s "$d/resized.dds" ] && [ -s "$d/window.png" ]; then
  convert "$d/window.png" -depth 8 "$d/window.ppm"
  python3 - "$d/resized.dds" "$d/window.ppm" <<'PY' && pass "the capture is the window's picture" || fail "the capture is not the window's picture"
import struct, sys
dds = open(sys.argv[1], "rb").read()
h, w = struct.unpack_from("<II", dds, 12)
print(f"capture {w}x{h}")
if (w, h) != (360, 360):
    sys.exit(1)
raw = open(sys.argv[2], "rb").read().split(b"\n", 3)
ww, wh = map(int, raw[1].split())
pix = raw[3]
if (ww, wh) != (w, h):
    print(f"window {ww}x{wh}")
    sys.exit(1)
# The monitor shows the frame before with a scrolling band: a few of its pixels may differ.
off = sum(max(abs(dds[128 + i * 4 + k] - pix[i * 3 + k]) for k in range(3)) > 24 for i in range(w * h))
print(f"{off} of {w * h} pixels differ")
sys.exit(0 if off <= w * h // 20 else 1)
PY
else
  fail "no capture or screenshot ($OUT)"
fi

finish
