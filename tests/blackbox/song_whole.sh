#!/usr/bin/env bash
# The demo's first song recorded by SDL's disk audio driver (float32 stereo at the mastering
# rate) up to and past the next show: the backing track is heard to its end before the next
# show takes the stage, the show clock keeps to the audio clock over the song, and a vocal
# part in a sample size the mixer cannot decode is no voice and a warning, not a crash.
source "$(dirname "$0")/common.bash"

d=$(new_demo song_whole)
# Girl 0 sings WAV 2 of the song: made two channels of one byte a block (4-bit samples).
python3 - "$d/songs/demo/demo_02.wav" <<'PY'
import struct, sys
path = sys.argv[1]
b = bytearray(open(path, "rb").read())
struct.pack_into("<HHIIHH", b, 20, 1, 2, struct.unpack_from("<I", b, 24)[0],
                 struct.unpack_from("<I", b, 24)[0], 1, 4)
open(path, "wb").write(b)
PY

# The backing track (WAV 0, a 10 s tone) played three times over, 30 s, and a small window:
# the first frames of a show on a crowded machine running the sanitizers take seconds each,
# and the clocks are logged on frames, so the song gives them time enough.
python3 - "$d/songs/demo/demo_00.wav" <<'PY'
import struct, sys
path = sys.argv[1]
b = open(path, "rb").read()
assert b[36:40] == b"data" and struct.unpack_from("<I", b, 40)[0] == len(b) - 44
data = b[44:] * 3
open(path, "wb").write(b[:4] + struct.pack("<I", 36 + len(data)) + b[8:40] +
                       struct.pack("<I", len(data)) + data)
PY
edit_json "$d/setting.json" "j['window']['window_x'] = 320; j['window']['window_y'] = 180"

cat > "$WORK/record.sh" <<'SH'
dir=$1 viewer=$2
cd "$dir"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/mix.raw" "$viewer" -d >out.txt 2>&1 & pid=$!
# Until the second show has been loaded (the song is 30 s; a loaded machine is slow).
for _ in $(seq 1200); do
  n=$(grep -c "show loaded" log.txt 2>/dev/null)
  [ "${n:-0}" -ge 2 ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
sleep 1
kill -TERM $pid 2>/dev/null
wait $pid
echo $? > status
SH
rm -f "$d/mix.raw" "$d/log.txt"
xvfb "-screen 0 1024x768x24" -- bash "$WORK/record.sh" "$d" "$VIEWER"
RC=$(cat "$d/status" 2>/dev/null)
[ "$RC" = 0 ] && pass "the viewer closed normally" || fail "the viewer's status $RC: $(cat "$d/out.txt")"
[ "$(grep -c "show loaded" "$d/log.txt")" -ge 2 ] && pass "the next show came by itself" ||
  fail "no second show: $(cat "$d/log.txt")"
grep -F "[warning]" "$d/log.txt" | grep -F "girl 0" | grep -qF "songs/demo/demo_02.wav" &&
  pass "the undecodable voice is a warning naming it and the girl" ||
  fail "no warning names demo_02.wav and girl 0: $(cat "$d/log.txt")"

python3 - "$d/mix.raw" "$d/log.txt" <<'PY'
import math, re, struct, sys
raw, log = sys.argv[1], sys.argv[2]
rate, win = 48000, 480  # 10 ms blocks
data = open(raw, "rb").read()
n = len(data) // 8
left = struct.unpack_from("<%df" % (2 * n), data)[0::2]
def level(start, hz):  # Goertzel power of a block
    k = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for i in range(win):
        s0 = left[start + i] + k * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - k * s1 * s2
failures = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
blocks = n // win
backing = [level(b * win, 220.0) for b in range(blocks)]
peak = max(backing, default=0.0)
check(peak > 1.0, f"the backing track (220 Hz) is in the mix: peak power {peak:.3g}")
if peak > 1.0:
    on = [b for b, v in enumerate(backing) if v > peak * 0.05]
    length = (on[-1] + 1 - on[0]) * win / rate
    check(abs(length - 30.0) <= 0.03, f"the 30 s backing track is heard whole: {length:.3f} s")
    check(blocks - on[-1] > 20, "the recording goes on after the song")
pairs = [(int(a), int(b)) for a, b in
         re.findall(r"\[debug\] show clock (\d+) ms, audio clock (\d+) ms", open(log, encoding="utf-8").read())]
# Once a second at most, on a frame that sees the audio position move: slow frames (a loaded
# machine, the sanitizers) give fewer lines over the 30 s song.
check(len(pairs) >= 3, f"the clocks are logged while the song plays: {len(pairs)} lines")
worst = max((abs(a - b) for a, b in pairs), default=0)
check(worst <= 20, f"the show clock keeps within 20 ms of the audio clock: at most {worst} ms apart")
sys.exit(1 if failures else 0)
PY
[ $? = 0 ] && pass "the recording" || fail "the recording"
finish
