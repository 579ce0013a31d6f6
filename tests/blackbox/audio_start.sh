#!/usr/bin/env bash
# The audio engine starts before the first show. With no usable sound device the viewer says
# so once, on the terminal and in log.txt, and runs silent: its shows keep the timing they
# have with sound (the 10 s song plays to its end, then the next show comes by itself). With
# the silent driver it runs as with a device.
source "$(dirname "$0")/common.bash"
source "$HERE/capture_run.bash"

d=$(new_demo audio_start)
SDL_AUDIODRIVER=no-such-driver run_until_log "$d" "show loaded: 3 girls, a free dance" -d
expect_rc 0 "no sound device"
silent="no sound device (XAudioの初期化に失敗しました。step."
n=$(printf '%s\n' "$OUT" | grep -cF "$silent")
[ "$n" = 1 ] && pass "no sound device: said once on the terminal" ||
  fail "no sound device: the terminal has it $n times: $OUT"
n=$(grep -cF "[warning] $silent" "$d/log.txt")
[ "$n" = 1 ] && pass "no sound device: said once in the log" ||
  fail "no sound device: the log has it $n times: $(cat "$d/log.txt")"
expect_log "$d" "no sound device" "the viewer runs silent"
expect_log "$d" "the song is shown" "show loaded: 3 girls, a song"
expect_log "$d" "the next show comes after the song" "show loaded: 3 girls, a free dance"
# The song lasts as long as its backing track would be heard: the free dance comes no sooner
# than 10 s after the song was loaded (a loaded machine only makes it later).
python3 - "$d/log.txt" <<'PY'
import datetime, re, sys
times = {}
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"\[([0-9-]+ [0-9:.]+)\] .*show loaded: 3 girls, (a song|a free dance)", line)
    if m and m.group(2) not in times:
        times[m.group(2)] = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f")
gap = (times["a free dance"] - times["a song"]).total_seconds()
print(("ok: " if gap >= 9.9 else "FAIL: ") + f"the silent song lasts its 10 s: {gap:.2f} s")
sys.exit(0 if gap >= 9.9 else 1)
PY
[ $? = 0 ] || FAILS=$((FAILS + 1))
# The song's voices are there, silent (so the singers' mouths move as with sound): the show
# clock is held to the silent backing track's position.
grep -qE "\[debug\] show clock [0-9]+ ms, audio clock [0-9]+ ms" "$d/log.txt" &&
  pass "the silent backing track keeps the show's clock" ||
  fail "no backing-track clock in the log: $(cat "$d/log.txt")"

SDL_AUDIODRIVER=dummy run_until_capture "$d" 3
expect_rc 0 "silent driver"
[ -s "$d/capturedImage.dds" ] && pass "silent driver: frames are drawn" || fail "silent driver: no capture"
grep -qF "no sound device" "$d/log.txt" && fail "silent driver: said to have no sound device" ||
  pass "silent driver: no word of a missing device"
finish
