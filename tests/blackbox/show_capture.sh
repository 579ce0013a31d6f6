#!/usr/bin/env bash
# The demo's first show (three girls the selector places at x -150, 0 and 150 (cm) on the stage)
# captured twice, a second of show time apart, with the demo's own rendering settings: the girls stand
# where they were placed (their legs stand out from the stage's colours, the gaps between them
# do not), in their own colours (skirts in colour, the figure no white silhouette; a lit skirt
# the very colour of its texture, nothing on a girl clipped to white), and the two pictures
# differ where the girls dance.
source "$(dirname "$0")/common.bash"

cat > "$WORK/check.py" <<'PY'
import json, math, struct, sys
first, second, settings = sys.argv[1], sys.argv[2], sys.argv[3]
def load(path):
    d = open(path, "rb").read()
    height, width = struct.unpack_from("<II", d, 12)
    return d, width, height
a, width, height = load(first)
b, _, _ = load(second)
def px(d, x, y):
    o = 128 + (y * width + x) * 4
    return d[o], d[o + 1], d[o + 2]
preset = json.load(open(settings, encoding="utf-8"))["switcher_camera_list"][0]
eye = preset["position"]
t = math.tan(math.pi / 8)  # half of the 45 degree field of view
def project(p):  # game units (cm) to pixels, the camera looking down -z
    x, y, z = (p[i] - eye[i] for i in range(3))
    return (round((x / (-z * t * width / height) + 1) / 2 * width),
            round((1 - y / (-z * t)) / 2 * height))
def box(x0, x1, y0, y1):
    (l, bottom), (r, top) = project((x0, y0, 0)), project((x1, y1, 0))
    return [(x, y) for y in range(top, bottom + 1) for x in range(l, r + 1)]
def stage_colour(c):  # the demo stage: magenta floor and walls, the yellow edge, black
    r, g, b = c
    return (r > g + 25 and b > g + 25) or b < min(r, g) - 40 or max(c) <= 40
def not_stage(d, pts):  # skin, uniform, socks and shoes: anything but the stage's colours
    return sum(1 for p in pts if not stage_colour(px(d, *p))) / len(pts)
def colourful(d, pts):  # a costume's or hair's own colour: saturated, not washed out to white
    n = sum(1 for p in pts if max(px(d, *p)) - min(px(d, *p)) > 40 and min(px(d, *p)) < 220)
    return n / len(pts)
def white(d, pts):
    return sum(1 for p in pts if min(px(d, *p)) > 235) / len(pts)
def clipped(d, pts):  # pure white, which none of the girls' textures holds
    return sum(1 for p in pts if min(px(d, *p)) == 255) / len(pts)
def commonest(d, pts):
    counts = {}
    for p in pts:
        counts[px(d, *p)] = counts.get(px(d, *p), 0) + 1
    return max(counts, key=counts.get)
# The skirts' texture colours as the demo writes them: the first data set's uniform navy, the
# second's red (the girl at x 0).
skirt_texture = {-150: (40, 60, 120), 0: (176, 48, 64), 150: (40, 60, 120)}
def changed(pts):
    n = sum(1 for p in pts if max(abs(u - v) for u, v in zip(px(a, *p), px(b, *p))) > 24)
    return n / len(pts)
failures = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
for x in (-150, 0, 150):
    legs = box(x - 15, x + 15, 10, 60)
    body = box(x - 45, x + 45, 10, 150)
    check(not_stage(a, legs) > 0.25, f"a girl stands at x {x}: {not_stage(a, legs):.2f} of her legs' box is not the stage")
    check(changed(body) > 0.03, f"the girl at x {x} moves between the captures: {changed(body):.3f} changed")
    # Drawn white the skirts had no colour at all and over half of each girl's box was
    # near white; in colour the skirts are all colour and a third is (blouse, socks, skin).
    skirt, figure = box(x - 12, x + 12, 80, 92), box(x - 20, x + 20, 10, 150)
    check(colourful(a, skirt) > 0.5, f"the girl at x {x} wears a coloured skirt: {colourful(a, skirt):.2f} of it in colour")
    check(white(a, figure) < 0.42, f"the girl at x {x} is no white silhouette: {white(a, figure):.2f} of her box near white")
    check(clipped(a, figure) < 0.01, f"nothing on the girl at x {x} is clipped to white: {clipped(a, figure):.3f} of her box")
    # Most of a skirt faces the light: its commonest colour is the lit texture's own, within
    # a few levels (sampled as it is and gamma-encoded again it was lifted by 60 to 70).
    lit = commonest(a, skirt)
    check(max(abs(u - v) for u, v in zip(lit, skirt_texture[x])) <= 4,
          f"the girl at x {x} wears her skirt's texture colour {skirt_texture[x]}: {lit}")
for x in (-75, 75):
    gap = box(x - 8, x + 8, 10, 60)
    check(not_stage(a, gap) < 0.1, f"nobody stands at x {x}: {not_stage(a, gap):.2f} not the stage")
sys.exit(1 if failures else 0)
PY

d=$(new_demo show_capture)
edit_json "$d/setting.json" "j['window']['window_x'] = 640; j['window']['window_y'] = 360"
cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3
# At debug level, where the show clock is logged (about once a second).
start_viewer "$viewer" "$xwin" "$dir" -d
wid=$(xdotool search --name "VYN Model Viewer" | head -1)
xdotool windowfocus --sync "$wid"
# show_clock_after N: the show time (ms) in the first show clock line after the first N.
show_clock_after() {
  grep -oE "\[debug\] show clock [0-9]+ ms" log.txt 2>/dev/null | sed -n "$(($1 + 1))p" |
    grep -oE "[0-9]+"
}
# wait_show_time MS: waits until the show clock has gone MS past the first line logged after
# the call (the show time then is past that of any frame drawn before the call), however
# slowly a loaded machine runs the show.
wait_show_time() {
  local seen from now end
  seen=$(grep -c "\[debug\] show clock" log.txt 2>/dev/null)
  end=$(until_ms 120)
  from=
  while before "$end"; do
    [ -z "$from" ] && from=$(show_clock_after "$seen")
    if [ -n "$from" ]; then
      now=$(grep -oE "\[debug\] show clock [0-9]+ ms" log.txt | tail -1 | grep -oE "[0-9]+")
      [ "$now" -ge $((from + $1)) ] && return 0
    fi
    sleep 0.1
  done
  echo "the show clock did not go on by $1 ms"
  return 1
}
# The first show is built while the stage is drawn: wait until it is on the stage.
wait_log "show loaded" 120
sleep 0.5
capture first
wait_show_time 1000
capture second
"$xwin" close "VYN Model Viewer"
end_viewer 60
SH
OUT=$(xvfb -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" "$HERE" 2>&1)
RC=$?
expect_rc 0 "two captures of the first show"
if [ -s "$d/first.dds" ] && [ -s "$d/second.dds" ]; then
  python3 "$WORK/check.py" "$d/first.dds" "$d/second.dds" "$d/setting.json" &&
    pass "the girls in the captures" || fail "the girls in the captures"
else
  fail "no captures ($OUT)"
fi
finish
