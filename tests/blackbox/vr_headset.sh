#!/usr/bin/env bash
# VR mode: without a runtime the viewer says why and runs as on the desktop; with the
# scripted test runtime it renders both eyes from the head pose, placed by the headset
# preset, in the desktop's colours, and a capture takes the left eye's picture.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/capture_run.bash"
RUNTIME_JSON=$BIN/../xr_runtime/runtime.json

# run_vr DIR WAIT_FILE ARGS...: the viewer under Xvfb until WAIT_FILE exists (or 60 s),
# then closed with TERM; sets RC (the viewer's status), OUT and CPU (CPU seconds used in
# the two seconds after WAIT_FILE appeared, and WAIT_TEXT if set; "ended" when the viewer
# was gone before the two seconds were over).
run_vr() {
  local dir=$1 wait_file=$2
  shift 2
  cat > "$WORK/run_vr.sh" <<'SH'
dir=$1 viewer=$2 wait_file=$3 status=$4 cpu=$5
shift 5
cd "$dir"
"$viewer" "$@" & pid=$!
for _ in $(seq 1800); do
  [ -e "$wait_file" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
# WAIT_TEXT: a log line to wait for as well, so the CPU is measured after start-up's work.
if [ -n "${WAIT_TEXT:-}" ]; then
  for _ in $(seq 1800); do
    grep -qF -- "$WAIT_TEXT" log.txt 2>/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  sleep 1  # the first frames build their pipelines
fi
ticks() { awk '{print $14 + $15}' /proc/$pid/stat 2>/dev/null || echo 0; }
t0=$(ticks); sleep 2; t1=$(ticks)
# A viewer that has ended used no CPU meanwhile: that is no pacing.
if kill -0 $pid 2>/dev/null; then
  echo "scale=2; ($t1 - $t0) / $(getconf CLK_TCK)" | bc > "$cpu"
else
  echo ended > "$cpu"
fi
kill -TERM $pid 2>/dev/null
# Bounded: a viewer that does not end within 10 s of TERM is killed.
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -KILL $pid 2>/dev/null
wait $pid
echo $? > "$status"
SH
  rm -f "$WORK/status" "$WORK/cpu"
  OUT=$(xvfb -- bash "$WORK/run_vr.sh" "$dir" "$VIEWER" \
        "$wait_file" "$WORK/status" "$WORK/cpu" "$@" 2>&1)
  RC=$(cat "$WORK/status" 2>/dev/null || echo none)
  CPU=$(cat "$WORK/cpu" 2>/dev/null || echo 99)
}

# Without any runtime: the reason is logged and the viewer runs as on the desktop: the
# "window" section's window size, and a capture of that size (the "vr" section asks for
# another size, which is not used).
d=$(new_demo none)
no_girls "$d"
edit_json "$d/setting.json" "j['window']['window_x'] = 240; j['window']['window_y'] = 136
j['vr']['window_x'] = 200; j['vr']['window_y'] = 100"
XR_RUNTIME_JSON=$WORK/no-such-runtime.json run_until_capture "$d" 3 -vr
expect_rc 0 "no runtime"
expect_log "$d" "no runtime" "[error] VRランタイムを開始できません。xrCreateInstance: XR_ERROR_"
expect_log "$d" "no runtime" "ヘッドセットなしで続けます。"
expect_log "$d" "no runtime" "[warning] no VR headset (xrCreateInstance: XR_ERROR_"
expect_log "$d" "no runtime" "): the viewer runs as on the desktop"
# The terminal gets the viewer's one line, and none of the OpenXR loader's own (they go to
# the log).
expect_out "no runtime" "no VR headset (xrCreateInstance: XR_ERROR_"
printf '%s' "$OUT" | grep -qiE "OpenXR-Loader|Error \[" &&
  fail "no runtime: the loader's lines reach the terminal: $OUT" ||
  pass "no runtime: the loader's lines stay off the terminal"
expect_log "$d" "no runtime: the loader's lines are logged" "[warning] OpenXR loader: Error ["
if [ -s "$d/capturedImage.dds" ]; then
  size=$(python3 -c 'import struct, sys; h, w = struct.unpack_from("<II", open(sys.argv[1], "rb").read(), 12); print(f"{w}x{h}")' "$d/capturedImage.dds")
  [ "$size" = 240x136 ] && pass "no runtime: a capture at the desktop size" ||
    fail "no runtime: capture $size, expected 240x136"
else
  fail "no runtime: no capture ($OUT)"
fi

# With the test runtime. The preset turns the tracking space by 90 degrees; the head,
# yawed back by -90 degrees, looks at the monitor from (0, 2.25, 6) in the world.
d=$(new_demo headset)
no_girls "$d"  # the stage alone: the monitor and walls are measured
edit_json "$d/setting.json" "j['vr_hmd_pose_list'][0] = {'rotate': [0, 90, 0], 'translate': [0, 0, 0]}"
# Tracking position p with Ry(90) p = (0, 2.25, 6): p = (-6, 2.25, 0).
cat > "$WORK/script.txt" <<SCRIPT
size 320 240
fov 30 30 25 25
ipd 0.3
at 0 head -6 2.25 0 -90 0 0
capture 4 $WORK/base
at 6 head -6 2.25 0 -70 0 0
capture 8 $WORK/yaw20
at 10 head -6 2.25 0 0 0 0
capture 12 $WORK/yaw90
at 14 head -6 2.25 0 -90 0 90
capture 16 $WORK/roll90
SCRIPT
XR_RUNTIME_JSON=$RUNTIME_JSON VYN_XR_SCRIPT=$WORK/script.txt VYN_CAPTURE_FRAME=4 \
  run_vr "$d" "$WORK/roll90-right.ppm" -vr
expect_rc 0 "headset run"
# The same stage on the desktop, for its colours.
desk=$(new_demo desktop)
no_girls "$desk"
edit_json "$desk/setting.json" "j['window']['window_x'] = 640; j['window']['window_y'] = 360"
run_until_capture "$desk" 5
expect_rc 0 "desktop run"

cat > "$WORK/check.py" <<'PY'
import json, math, struct, sys
work, dds_path, desk_dir = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
def ppm(path):
    d = open(path, "rb").read()
    parts = d.split(b"\n", 3)
    w, h = map(int, parts[1].split())
    return w, h, parts[3]
W, H = 320, 240
TX, TY = math.tan(math.radians(30)), math.tan(math.radians(25))
def rot(axis, deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return {"x": [[1, 0, 0], [0, c, -s], [0, s, c]],
            "y": [[c, 0, s], [0, 1, 0], [-s, 0, c]],
            "z": [[c, -s, 0], [s, c, 0], [0, 0, 1]]}[axis]
def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
def project(p, yaw, roll, eye):
    # World orientation: the preset's yaw of 90, then the head's yaw and roll.
    r = mul(mul(rot("y", 90), rot("y", yaw)), rot("z", roll))
    head = (0.0, 2.25, 6.0)
    off = 0.15 if eye == "right" else -0.15
    e = [head[i] + r[i][0] * off for i in range(3)]
    v = [p[i] - e[i] for i in range(3)]
    c = [sum(r[k][i] * v[k] for k in range(3)) for i in range(3)]  # R^T v
    if c[2] >= 0:
        return None
    x, y = c[0] / -c[2] / TX, c[1] / -c[2] / TY
    return ((x + 1) / 2 * W, (1 - y) / 2 * H)
def px(img, x, y):
    w, h, data = img
    o = (int(y) * w + int(x)) * 3
    return data[o], data[o + 1], data[o + 2]
# Monitor: x -1.5..1.5 m at z -3.95 m, y 1.4..3.1 m, on the back wall. It shows the previous
# frame's picture, so its edges are found by their contrast with the wall around it.
YM, Z = 2.25, -3.95
imgs = {}
for name in ("base", "yaw20", "yaw90", "roll90"):
    for eye in ("left", "right"):
        imgs[name, eye] = ppm(f"{work}/{name}-{eye}.ppm")
        check(imgs[name, eye][:2] == (W, H), f"{name} {eye}: {W}x{H}")
def differs(a, b):
    return max(abs(a[k] - b[k]) for k in range(3)) > 40
def wall_like(c):  # the purple wall, not the black beyond the stage
    return c[2] > 80 and c[2] > c[1] + 40
# (wall point, point inside the monitor, point on the edge between them)
edges = {"left": ((-1.65, YM), (-1.35, YM), (-1.5, YM)),
         "right": ((1.65, YM), (1.35, YM), (1.5, YM)),
         "bottom": ((0.0, 1.25), (0.0, 1.55), (0.0, 1.4))}
def edge_at(img, a, b):
    # Steps from the wall at a towards b; the edge lies between the last wall sample and
    # the first one that stands out from the wall.
    n = int(4 * max(abs(b[0] - a[0]), abs(b[1] - a[1]))) + 1
    pts = [(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n) for i in range(n + 1)]
    if not all(0 <= x < W and 0 <= y < H for x, y in pts):
        return None
    wall = px(img, *pts[0])
    if not wall_like(wall):
        return None
    for prev, cur in zip(pts, pts[1:]):
        if differs(px(img, *cur), wall):
            return ((prev[0] + cur[0]) / 2, (prev[1] + cur[1]) / 2)
    return None
def monitor_at(name, yaw, roll, which=("left", "right", "bottom")):
    found = {}
    for eye in ("left", "right"):
        for side in which:
            outside, inside, edge = (project((x, y, Z), yaw, roll, eye) for x, y in edges[side])
            got = edge_at(imgs[name, eye], outside, inside)
            found[eye, side] = got
            dist = None if got is None else math.hypot(got[0] - edge[0], got[1] - edge[1])
            check(dist is not None and dist <= 2,
                  f"{name} {eye}: monitor {side} edge at {got and [round(v, 1) for v in got]}, "
                  f"expected {[round(v, 1) for v in edge]}")
    return found
base = monitor_at("base", -90, 0)
# The eyes see the monitor where their own offset puts it.
gap = [base["left", s][0] - base["right", s][0] for s in ("left", "right")
       if base["left", s] and base["right", s]]
check(len(gap) == 2 and all(g >= 5 for g in gap), f"the eyes differ by their offset: {gap}")
# The headset gets the desktop's colours: the eye images hold the tone-mapped, gamma-encoded
# bytes the desktop shows, not those bytes encoded for sRGB once more (which lifts the
# wall's 132 to about 190 and washes the picture out).
dd = open(f"{desk_dir}/capturedImage.dds", "rb").read()
dh, dw = struct.unpack_from("<II", dd, 12)
settings = json.load(open(f"{desk_dir}/setting.json", encoding="utf-8"))
scale = settings["window"]["scale_down_rate"]
vr_scale = settings["vr"]["scale_down_rate"]  # the headset's metres per stage unit
cam = settings["switcher_camera_list"][0]["position"]
def desk_px(p):  # stage units to the desktop capture's pixel (45 degree field of view)
    t = math.tan(math.pi / 8)
    x, y, z = (p[i] * scale - cam[i] for i in range(3))
    u = round((x / (-z * t * dw / dh) + 1) / 2 * dw)
    v = round((1 - y / (-z * t)) / 2 * dh)
    o = 128 + (v * dw + u) * 4
    return dd[o], dd[o + 1], dd[o + 2]
for eye in ("left", "right"):
    for x, y in ((-1.65, YM), (1.65, YM), (0.0, 1.25), (0.0, 3.25)):
        want = desk_px((x / vr_scale, y / vr_scale, Z / vr_scale))
        got = px(imgs["base", eye], *project((x, y, Z), -90, 0, eye))
        check(wall_like(want) and all(abs(got[k] - want[k]) <= 4 for k in range(3)),
              f"base {eye}: wall at ({x}, {y}) {got} in the desktop's colour {want}")
monitor_at("yaw20", -70, 0, ("left", "bottom"))  # its right edge leaves the view
monitor_at("roll90", -90, 90)
# Turned by 90 degrees the monitor is out of sight: its corners project outside the view and
# the eyes see nothing of the lit stage.
for eye in ("left", "right"):
    corners = [project((x, y, Z), 0, 0, eye) for x in (-1.5, 1.5) for y in (1.4, 3.1)]
    check(all(c is None or not (0 <= c[0] < W and 0 <= c[1] < H) for c in corners),
          f"yaw90 {eye}: monitor corners out of view {corners}")
    lit = sum(max(px(imgs["yaw90", eye], x, y)) > 40 for x in range(0, W, 4) for y in range(0, H, 4))
    check(lit < 10, f"yaw90 {eye}: no stage in view ({lit} lit samples)")
# The capture of frame 4 is the left eye's picture of that frame.
d = open(dds_path, "rb").read()
h, w = struct.unpack_from("<II", d, 12)
check((w, h) == (W, H), f"capture {w}x{h}")
base = imgs["base", "left"][2]
same = all(d[128 + i * 4: 131 + i * 4] == base[i * 3: i * 3 + 3] for i in range(0, W * H, 97))
check(same, "capture equals the left eye's image")
sys.exit(1 if failures else 0)
PY
if [ -s "$WORK/roll90-right.ppm" ] && python3 "$WORK/check.py" "$WORK" "$d/capturedImage.dds" "$desk"; then
  pass "headset pictures"
else
  fail "headset pictures ($OUT)"
fi

# The demo's own first preset, the head where the runtime puts it by default: the eyes
# stand in the audience at the head's height and both see the stage's monitor, whose edges
# lie where the preset's place projects them.
d=$(new_demo first_preset)
no_girls "$d"
cat > "$WORK/preset.txt" <<SCRIPT
size 320 240
fov 30 30 25 25
ipd 0.3
capture 6 $WORK/preset
SCRIPT
XR_RUNTIME_JSON=$RUNTIME_JSON VYN_XR_SCRIPT=$WORK/preset.txt run_vr "$d" "$WORK/preset-right.ppm" -vr -d
expect_rc 0 "first preset"
# The small window is presented every frame beside the headset's pictures.
read -r frames presented < <(sed -n 's/.*\[debug\] \([0-9]*\) frames, \([0-9]*\) presented to the window$/\1 \2/p' "$d/log.txt")
[ -n "${frames:-}" ] && [ "$frames" -ge 6 ] && [ "$presented" = "$frames" ] &&
  pass "the small window is presented each frame ($presented of $frames)" ||
  fail "the small window: ${presented:-?} of ${frames:-?} frames presented"
cat > "$WORK/preset.py" <<'PY'
import json, math, sys
work, setting = sys.argv[1], sys.argv[2]
preset = json.load(open(setting, encoding="utf-8"))["vr_hmd_pose_list"][0]
failures = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
check(preset["rotate"] == [0, 0, 0], f"the first preset faces the stage unturned: {preset}")
W, H = 320, 240
TX, TY = math.tan(math.radians(30)), math.tan(math.radians(25))
# The runtime's default head stands 1.6 m over the tracking origin; the preset moves it.
head = [0.0 + preset["translate"][0], 1.6 + preset["translate"][1], 0.0 + preset["translate"][2]]
check(1.2 <= head[1] <= 2.0, f"eyes at standing height: {head[1]} m")
def project(p, eye):
    e = [head[0] + (0.15 if eye == "right" else -0.15), head[1], head[2]]
    v = [p[i] - e[i] for i in range(3)]
    if v[2] >= 0:
        return None
    return ((v[0] / -v[2] / TX + 1) / 2 * W, (1 - v[1] / -v[2] / TY) / 2 * H)
def ppm(path):
    d = open(path, "rb").read()
    parts = d.split(b"\n", 3)
    w, h = map(int, parts[1].split())
    return w, h, parts[3]
def px(img, x, y):
    w, h, data = img
    o = (int(y) * w + int(x)) * 3
    return data[o], data[o + 1], data[o + 2]
def wall_like(c):
    return c[2] > 80 and c[2] > c[1] + 40
def differs(a, b):
    return max(abs(a[k] - b[k]) for k in range(3)) > 40
YM, Z = 2.25, -3.95
edges = {"left": ((-1.65, YM), (-1.35, YM), (-1.5, YM)),
         "right": ((1.65, YM), (1.35, YM), (1.5, YM)),
         "bottom": ((0.0, 1.25), (0.0, 1.55), (0.0, 1.4))}
for eye in ("left", "right"):
    img = ppm(f"{work}/preset-{eye}.ppm")
    for side, (a, b, edge) in edges.items():
        a, b, edge = (project((x, y, Z), eye) for x, y in (a, b, edge))
        n = int(4 * max(abs(b[0] - a[0]), abs(b[1] - a[1]))) + 1
        pts = [(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n) for i in range(n + 1)]
        got = None
        if all(0 <= x < W and 0 <= y < H for x, y in pts) and wall_like(px(img, *pts[0])):
            wall = px(img, *pts[0])
            for prev, cur in zip(pts, pts[1:]):
                if differs(px(img, *cur), wall):
                    got = ((prev[0] + cur[0]) / 2, (prev[1] + cur[1]) / 2)
                    break
        dist = None if got is None else math.hypot(got[0] - edge[0], got[1] - edge[1])
        check(dist is not None and dist <= 2,
              f"{eye} eye: monitor {side} edge at {got and [round(v, 1) for v in got]}, "
              f"expected {[round(v, 1) for v in edge]}")
sys.exit(1 if failures else 0)
PY
if [ -s "$WORK/preset-right.ppm" ] && python3 "$WORK/preset.py" "$WORK" "$d/setting.json"; then
  pass "first preset: both eyes see the monitor"
else
  fail "first preset: the monitor is not where the audience sees it ($OUT)"
fi

# A runtime that refuses the session: logged with its result, the small window runs on,
# paced as a headset would pace it.
d=$(new_demo refused)
no_girls "$d"  # the pacing alone: a show load would add its own work
echo "fail xrCreateSession -2" > "$WORK/refuse.txt"
WAIT_TEXT="cannot be built" XR_RUNTIME_JSON=$RUNTIME_JSON VYN_XR_SCRIPT=$WORK/refuse.txt \
  run_vr "$d" "$d/log.txt" -vr
expect_rc 0 "session refused"
expect_log "$d" "session refused" "[error] VRランタイムを開始できません。xrCreateSession: XR_ERROR_RUNTIME_FAILURE (-2)"
[ "$CPU" != ended ] && awk -v c="$CPU" 'BEGIN { exit !(c < 1.0) }' &&
  pass "session refused: paced ($CPU s CPU in 2 s)" ||
  fail "session refused: busy or ended ($CPU s CPU in 2 s)"

# A controller binding fires: the trigger, pulled from frame 3 on, prints the rendering
# parameters.
d=$(new_demo trigger)
edit_json "$d/setting.json" "j['KeyConfig_VR']['Controller.Button.Trigger'] = 'Application.Render.DebugPrint'"
cat > "$WORK/trigger.txt" <<SCRIPT
profile /interaction_profiles/htc/vive_controller
at 3 hand right trigger 1.0
capture 30 $WORK/pulled
SCRIPT
XR_RUNTIME_JSON=$RUNTIME_JSON VYN_XR_SCRIPT=$WORK/trigger.txt run_vr "$d" "$WORK/pulled-right.ppm" -vr
expect_rc 0 "trigger"
[ -s "$WORK/pulled-right.ppm" ] && pass "trigger: frame 30 reached" || fail "trigger: no frame 30 ($OUT)"
expect_log "$d" "trigger" "Output RendererParam"

finish
