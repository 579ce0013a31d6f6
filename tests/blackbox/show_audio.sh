#!/usr/bin/env bash
# The sound of the demo song, recorded by SDL's disk audio driver (float32 stereo at the
# mastering rate): the backing track and girl 0's voice are in the mix, the voice rings on
# in its reverb after its dry tone has ended, and master_volume 0 gives silence.
source "$(dirname "$0")/common.bash"

# record DIR SECONDS: runs the viewer in DIR under Xvfb with the disk driver until the
# first show has played SECONDS, then closes it; the mix lands in DIR/mix.raw.
record() {
  local dir=$1 seconds=$2
  cat > "$WORK/record.sh" <<'SH'
dir=$1 viewer=$2 seconds=$3
cd "$dir"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/mix.raw" "$viewer" >out.txt 2>&1 & pid=$!
for _ in $(seq 1200); do
  grep -q "show loaded" log.txt 2>/dev/null && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
sleep "$seconds"
kill -TERM $pid 2>/dev/null
# Bounded: a viewer that does not end within 10 s of TERM is killed.
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -KILL $pid 2>/dev/null
wait $pid
SH
  rm -f "$dir/mix.raw" "$dir/log.txt"
  xvfb -- bash "$WORK/record.sh" "$dir" "$VIEWER" "$seconds"
  RC=$?
  OUT=$(cat "$dir/out.txt" 2>/dev/null)
}

cat > "$WORK/analyse.py" <<'PY'
import math, struct, sys
path, mode = sys.argv[1], sys.argv[2]
rate = 48000
data = open(path, "rb").read()
n = len(data) // 8
left = struct.unpack_from("<%df" % (2 * n), data)[0::2]
if mode == "silent":
    peak = max((abs(v) for v in left), default=0.0)
    print(f"{n / rate:.2f} s recorded, peak {peak:g}")
    sys.exit(0 if n > rate and peak < 1e-6 else 1)

win = rate // 20  # 50 ms
hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / (win - 1)) for i in range(win)]
def level(start, hz):  # Goertzel power of a Hann-windowed block
    k = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for i in range(win):
        s0 = left[start + i] * hann[i] + k * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - k * s1 * s2
blocks = (n - win) // win
voice = [level(b * win, 880.0) for b in range(blocks)]
backing = [level(b * win, 220.0) for b in range(blocks)]
failures = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
dry = max(voice, default=0.0)
check(dry > 1.0, f"girl 0's voice (880 Hz) is in the mix: peak power {dry:.3g}")
if dry > 1.0:
    onset = next(b for b, v in enumerate(voice) if v > dry * 0.25)
    end = onset + 20  # the dry tone lasts one second
    check(end + 10 < blocks, "the recording covers the voice and what follows")
    before = max(voice[max(0, onset - 8):onset - 2], default=0.0)
    tail = [voice[b] for b in range(end + 1, min(end + 7, blocks))]
    check(max(backing[onset:end]) > dry * 0.01, "the backing track (220 Hz) plays beside it")
    check(before < dry * 1e-5, f"no voice before its onset: {before:.3g}")
    check(len(tail) == 6 and min(tail) > max(before, dry * 1e-6) * 10,
          f"a reverb tail after the dry tone: {[f'{v:.3g}' for v in tail]}")
    check(len(tail) == 6 and max(tail) < dry * 0.5, "the tail is quieter than the dry tone")
sys.exit(1 if failures else 0)
PY

d=$(new_demo show_audio)
record "$d" 4
[ "$RC" = 0 ] && pass "the viewer closed normally" || fail "the viewer's status $RC: $OUT"
python3 "$WORK/analyse.py" "$d/mix.raw" sound && pass "the mix" || fail "the mix"

edit_json "$d/setting.json" 'j["master_volume"] = 0.0'
record "$d" 2
python3 "$WORK/analyse.py" "$d/mix.raw" silent && pass "master_volume 0 is silent" ||
  fail "master_volume 0 is not silent"
finish
