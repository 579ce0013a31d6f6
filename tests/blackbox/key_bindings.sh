#!/usr/bin/env bash
# Under Xvfb, keys pressed in the viewer's window with the demo bindings: a camera key
# changes the picture, the preset key cycles three presets back to the first, the debug
# print writes the parameter block to log.txt, a held specular key raises the printed
# value, and the capture key saves capturedImage.dds (its path logged). Two bad entries in the settings give
# their warnings once and the viewer runs all the same.
source "$(dirname "$0")/common.bash"

d=$(new_demo key_bindings)
# Dancing girls would change the pictures between frames: the camera alone is looked at.
no_girls "$d"
edit_json "$d/setting.json" '
j["window"]["window_x"] = 320; j["window"]["window_y"] = 180
j["KeyConfig"]["Key.Nope"] = "Application.Camera.Up"
j["KeyConfig"]["Key.Z"] = "Application.Camera.Jump"'
cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3
start_viewer "$viewer" "$xwin" "$dir"
wid=$(xdotool search --name "VYN Model Viewer" | head -1)
xdotool windowfocus --sync "$wid"
sleep 0.5
capture start
# The stage's monitor shows the frame before: a frame after each change, it shows the new
# view too, so that pictures of one view are alike however the frames fall.
xdotool keydown w; sleep 0.4; frames 2; xdotool keyup w
frames 1
capture moved
for n in 1 2 3; do
  xdotool key Next
  frames 1
  capture preset$n
done
xdotool key F1
frames 1
# Each frame with the key held adds 0.05.
xdotool keydown 7; sleep 0.5; frames 6; xdotool keyup 7
frames 1
xdotool key F1
frames 1
"$xwin" close "VYN Model Viewer"
end_viewer 60
SH
rm -f "$d/log.txt"
OUT=$(cd "$d" && xvfb -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" "$HERE" 2>&1)
RC=$?
expect_rc 0 "session"
[ "$RC" = 0 ] || { echo "$OUT"; head -40 "$d/out.txt"; }

same() { cmp -s "$d/$1.dds" "$d/$2.dds"; }
captures=0
for f in start moved preset1 preset2 preset3; do
  [ -s "$d/$f.dds" ] && { pass "capture key saved $f"; captures=$((captures + 1)); } || fail "no capture $f"
done
if [ "$captures" = 5 ]; then
  same start moved && fail "the camera key left the picture unchanged" || pass "camera key moves the view"
  # "moved" is preset 0 as the camera key left it; the preset key goes 1, 2, then back to 0.
  same moved preset1 || same moved preset2 || same preset1 preset2 &&
    fail "presets 0, 1 and 2 do not all differ" || pass "three presets differ"
  # The scrolling band changes a few pixels between any two frames of one view; a
  # different view changes a third of the picture.
  changed() {
    python3 - "$d/$1.dds" "$d/$2.dds" <<'PY'
import sys
a, b = (open(p, "rb").read() for p in sys.argv[1:3])
print(sum(max(abs(a[i + k] - b[i + k]) for k in range(3)) > 8 for i in range(128, len(a) - 3, 4)))
PY
  }
  n=$(changed moved preset3)
  [ "$n" -le $((320 * 180 / 200)) ] && pass "the fourth preset is the first again ($n pixels)" ||
    fail "preset 3 is not preset 0 ($n pixels differ)"
  [ "$FAILS" = 0 ] || md5sum "$d"/*.dds
fi

expect_log "$d" "capture key" "[info] screen capture written to $d/capturedImage.dds (320x180)"
expect_log "$d" "bad key name" "[warning] 不正なキー定義です。Key.Nope"
expect_log "$d" "bad action name" "[warning] 存在しないアクション名です。Application.Camera.Jump"
expect_log "$d" "bad key name in English" \
  'Key.Nope (setting.json: no such key name; see README.md, "Key and action names")'
[ "$(grep -c '不正なキー定義です' "$d/log.txt")" = 1 ] && [ "$(grep -c '存在しないアクション名です' "$d/log.txt")" = 1 ] &&
  pass "each warning once" || fail "warnings repeated"
for line in "Output RendererParam" "  ambient HostGirl:0.5" "  ray:[-0.3, -1, -0.5]" "  Gamma:2.2" \
            "  Exposure:0" "  Saturation:1" "  Bleach:0" "  Defog:0" "  specular_rate:0.035"; do
  expect_log "$d" "debug print" "[info] $line"
done
mapfile -t specular < <(grep -o 'specular_val:.*' "$d/log.txt" | cut -d: -f2)
if [ "${#specular[@]}" = 2 ] && [ "${specular[0]}" = 15 ] &&
   python3 -c "import sys; sys.exit(0 if float('${specular[1]}') > 15.2 else 1)"; then
  pass "held specular key raised the value: ${specular[*]}"
else
  fail "specular values printed: ${specular[*]:-none}"
fi
finish
