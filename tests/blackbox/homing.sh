#!/usr/bin/env bash
# Under Xvfb, the desktop camera follows the first dancer of the running show (the demo's
# free dance): with the demo's own 200 cm dead zone, captures a second apart show the stage
# shifted sideways once she has crossed more than 200 cm of the stage. After H (the homing
# toggle, on from the start on the desktop) the camera stays at its preset and the stage
# stands still in the captures.
source "$(dirname "$0")/common.bash"

# run_session DIR PRESS_H: seven captures a second apart once the show is loaded: they span
# more than the five seconds of each ten in which she is within the dead zone and the
# camera rests.
run_session() {
  local dir=$1 press=$2
  cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3 press=$5
start_viewer "$viewer" "$xwin" "$dir"
wid=$(xdotool search --name "VYN Model Viewer" | head -1)
xdotool windowfocus --sync "$wid"
# loaded N: waits (60 s at most) until N shows have been loaded.
loaded() {
  local n end
  end=$(until_ms 60)
  while before "$end"; do
    n=$(grep -c "show loaded" "$dir/log.txt" 2>/dev/null)
    [ "${n:-0}" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
loaded 1
# The demo's selector alternates a song and a free dance, whose first girl travels: the
# same-show key asks the selector again, which gives the free dance.
xdotool key r
loaded 2
grep -q "show loaded: 3 girls, a free dance" "$dir/log.txt" || echo "no free dance loaded"
sleep 1  # she dances in place for her first second
# A press is latched until a frame reads it (holding it would repeat the toggle); a first
# capture makes sure frames have run since.
[ "$press" = 1 ] && { xdotool key h; capture settled; }
for n in 1 2 3 4 5 6 7; do
  capture shot$n
  sleep 1
done
"$xwin" close "VYN Model Viewer"
end_viewer 60  # a show load still running is waited for
SH
  rm -f "$dir/log.txt" "$dir"/shot*.dds
  OUT=$(cd "$dir" && xvfb "-screen 0 1024x768x24" -- bash "$WORK/session.sh" "$VIEWER" \
        "$BIN/xwin" "$dir" "$HERE" "$press" 2>&1)
  RC=$?
}

# shifts DIR: the sideways shift (pixels) of the upper stage between each pair of captures.
shifts() {
  python3 - "$1" <<'PY'
import struct, sys
d = sys.argv[1]
def load(n):
    b = open(f"{d}/shot{n}.dds", "rb").read()
    h, w = struct.unpack_from("<II", b, 12)
    return w, h, b[128:]
def shift(a, b):
    w, h, pa = a
    _, _, pb = b
    rows = range(h // 10, h * 4 // 10)  # walls and monitor above the dancers' heads
    best = None
    for s in range(-70, 71):
        total = count = 0
        for y in rows:
            for x in range(max(0, s) + 2, min(w, w + s) - 2, 2):
                o1 = (y * w + x) * 4
                o2 = (y * w + x - s) * 4
                total += sum(abs(pa[o1 + k] - pb[o2 + k]) for k in range(3))
                count += 1
        score = total / count
        if best is None or score < best[0]:
            best = (score, s)
    return best[1]
shots = [load(n) for n in range(1, 8)]
print(" ".join(str(shift(shots[i], shots[i + 1])) for i in range(6)))
PY
}

d=$(new_demo homing)
edit_json "$d/setting.json" '
j["window"]["window_x"] = 320; j["window"]["window_y"] = 180'

# The demo's own homing limits, not loosened.
python3 -c 'import json, sys; w = json.load(open(sys.argv[1]))["window"]; sys.exit(not (w["CameraHomeingLimitX"] == 200 and w["CameraHomeingLimitZ"] == 200))' \
  "$d/setting.json" && pass "the demo's dead zone is 200 cm" || fail "the demo's dead zone changed"

have_shots() { for n in 1 2 3 4 5 6 7; do [ -s "$1/shot$n.dds" ] || return 1; done; }

run_session "$d" 0
expect_rc 0 "following session"
if have_shots "$d"; then
  s=$(shifts "$d")
  # She crosses 430 cm in 3.5 s after her first second: past the dead zone the camera
  # moves tens of pixels of the back wall a second at this size.
  moved=0
  for x in $s; do [ "${x#-}" -ge 3 ] && moved=1; done
  [ "$moved" = 1 ] && pass "homing on: the stage shifts ($s px)" ||
    fail "homing on: the stage stands still ($s px)"
else
  fail "homing on: captures missing ($OUT)"
fi

run_session "$d" 1
expect_rc 0 "still session"
if have_shots "$d"; then
  s=$(shifts "$d")
  [ "$(echo $s)" = "0 0 0 0 0 0" ] && pass "homing off: the stage stands still" ||
    fail "homing off: the stage shifts ($s px)"
else
  fail "homing off: captures missing ($OUT)"
fi

finish
