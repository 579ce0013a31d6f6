#!/usr/bin/env bash
# A capture of the demo stage of each data set: not blank, and the stage where the first
# camera preset puts it: the monitor, where the preset projects it, showing the rendered
# picture (the previous frame's, fitted to the monitor's aspect), the floor below, nothing
# above the back wall.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/capture_run.bash"

# check.py DDS SETTINGS MONITOR_Y0 MONITOR_Y1 ASPECT: the demo monitor spans x -150..150 at
# z -395 (stage units, cm) between the two heights given and has the aspect given.
cat > "$WORK/check.py" <<'PY'
import json, math, struct, sys
dds, settings = sys.argv[1], sys.argv[2]
y0, y1, aspect = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
d = open(dds, "rb").read()
height, width = struct.unpack_from("<II", d, 12)
assert d[:4] == b"DDS " and struct.unpack_from("<5I", d, 84)[1:] == (32, 0xFF, 0xFF00, 0xFF0000), "not an RGBA capture"
def px(x, y):
    o = 128 + (y * width + x) * 4
    return d[o], d[o + 1], d[o + 2]
def window(cx, cy, r):
    return [px(x, y) for y in range(cy - r, cy + r + 1) for x in range(cx - r, cx + r + 1)]
def mean(cx, cy, r=3):
    w = window(cx, cy, r)
    return [sum(p[c] for p in w) / len(w) for c in range(3)]
def spread(cx, cy, r):
    w = window(cx, cy, r)
    return max(max(p[c] for p in w) - min(p[c] for p in w) for c in range(3))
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

# The monitor shows the picture cropped to its aspect around the centre: monitor point
# (u, v) shows picture point (u0 + u * us, v0 + v * vs). Compared where the picture is
# even over the area one monitor pixel covers, outside the monitor itself (which shows
# older frames).
left, top = project((-150, y1, -395))
right, bottom = project((150, y0, -395))
if width / height > aspect:
    us, vs = aspect * height / width, 1.0
else:
    us, vs = 1.0, width / aspect / height
u0, v0 = (1 - us) / 2, (1 - vs) / 2
r = max(1, round(width * us / (right - left)))
compared = 0
for i in range(1, 12):
    for k in range(1, 12):
        u, v = i / 12, k / 12
        mx, my = round(left + u * (right - left)), round(top + v * (bottom - top))
        sx, sy = round((u0 + u * us) * width), round((v0 + v * vs) * height)
        if left - r <= sx <= right + r and top - r <= sy <= bottom + r:
            continue
        if spread(sx, sy, 2 * r) > 12 or spread(mx, my, 1) > 12:
            continue
        compared += 1
        got, want = mean(mx, my, 1), mean(sx, sy, r)
        check(max(abs(a - b) for a, b in zip(got, want)) < 24,
              f"monitor at {mx},{my} {[round(c) for c in got]} shows the picture at {sx},{sy} {[round(c) for c in want]}")
check(compared >= 8, f"monitor compared with the picture at {compared} points")
fx, fy = project((0, 0, 150))
check(sum(mean(fx, fy)) > 150, f"floor at {fx},{fy}: {[round(v) for v in mean(fx, fy)]}")
sky = mean(width // 2, max(4, height // 20), 3)
check(sum(sky) < 15, f"nothing above the back wall: {[round(v) for v in sky]}")
sys.exit(1 if failures else 0)
PY

for set in "VORL 140 310 1.7777778" "Tulo. 100 230 1.3139449"; do
  read -r type y0 y1 aspect <<<"$set"
  d=$(new_demo "capture-$type")
  edit_json "$d/setting.json" "j['stage_type'] = '$type'; j['window']['window_x'] = 640; j['window']['window_y'] = 360"
  run_until_capture "$d" 5
  expect_rc 0 "$type run"
  if [ ! -s "$d/capturedImage.dds" ]; then fail "$type: no capture ($OUT)"; continue; fi
  if python3 "$WORK/check.py" "$d/capturedImage.dds" "$d/setting.json" "$y0" "$y1" "$aspect"; then
    pass "$type capture"
  else
    fail "$type capture"
  fi
done

finish
