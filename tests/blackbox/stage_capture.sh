#!/usr/bin/env bash
# A capture of the demo stage of each data set: not blank, and the stage where the first
# camera preset puts it: the monitor's colour bars (red, green, blue from the left) at the
# place the preset projects them to, the floor below, nothing above the back wall.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/capture_run.bash"

# check.py DDS SETTINGS MONITOR_Y0 MONITOR_Y1: the demo monitor spans x -15..15 at z -39.5
# (stage units) between the two heights given.
cat > "$WORK/check.py" <<'PY'
import json, math, struct, sys
dds, settings, y0, y1 = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
d = open(dds, "rb").read()
height, width = struct.unpack_from("<II", d, 12)
assert d[:4] == b"DDS " and struct.unpack_from("<5I", d, 84)[1:] == (32, 0xFF, 0xFF00, 0xFF0000), "not an RGBA capture"
def px(x, y):
    o = 128 + (y * width + x) * 4
    return d[o], d[o + 1], d[o + 2]
def mean(cx, cy, r=3):
    s = [0, 0, 0]
    for y in range(cy - r, cy + r + 1):
        for x in range(cx - r, cx + r + 1):
            for c, v in enumerate(px(x, y)):
                s[c] += v
    n = (2 * r + 1) ** 2
    return [v / n for v in s]
j = json.load(open(settings, encoding="utf-8"))
scale = j["window"]["scale_down_rate"]
preset = j["switcher_camera_list"][0]
assert preset["rotate"] == [0, 0, 0], "the check assumes an unrotated preset"
eye = preset["position"]
t = math.tan(math.pi / 8)  # half of the 45 degree field of view
def project(p):  # stage units to pixels, camera looking down -z
    x, y, z = (p[i] * scale - eye[i] for i in range(3))
    return (round((x / (-z * t * width / height) + 1) / 2 * width),
            round((1 - y / (-z * t)) / 2 * height))
failures = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
grid = {px(x, y) for x in range(0, width, 7) for y in range(0, height, 7)}
check(len(grid) >= 40, f"not blank: {len(grid)} colours on a sample grid")
ym = (y0 + y1) / 2
for name, x, channel in (("red", -10, 0), ("green", 0, 1), ("blue", 10, 2)):
    cx, cy = project((x, ym, -39.5))
    c = mean(cx, cy)
    others = [c[k] for k in range(3) if k != channel]
    check(c[channel] > max(others) + 30, f"monitor {name} bar at {cx},{cy}: {[round(v) for v in c]}")
fx, fy = project((0, 0, 15))
check(sum(mean(fx, fy)) > 150, f"floor at {fx},{fy}: {[round(v) for v in mean(fx, fy)]}")
sky = mean(width // 2, max(4, height // 20), 3)
check(sum(sky) < 15, f"nothing above the back wall: {[round(v) for v in sky]}")
sys.exit(1 if failures else 0)
PY

for set in "VORL 14 31" "Tulo. 10 23"; do
  read -r type y0 y1 <<<"$set"
  d=$(new_demo "capture-$type")
  edit_json "$d/setting.json" "j['stage_type'] = '$type'; j['window']['window_x'] = 640; j['window']['window_y'] = 360"
  run_until_capture "$d" 5
  expect_rc 0 "$type run"
  if [ ! -s "$d/capturedImage.dds" ]; then fail "$type: no capture ($OUT)"; continue; fi
  if python3 "$WORK/check.py" "$d/capturedImage.dds" "$d/setting.json" "$y0" "$y1"; then
    pass "$type capture"
  else
    fail "$type capture"
  fi
done

finish
