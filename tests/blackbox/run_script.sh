#!/usr/bin/env bash
# scripts/run as the README has a user run it, without a display: it writes the demo once
# and keeps it (an edit of demo/setting.json survives the next run; --fresh writes it anew),
# and its capture is of the first show on the stage, not of the empty stage before it.
# The script runs in a copy of the checkout's scripts whose set-up and build steps do
# nothing, beside the programs under test.
source "$(dirname "$0")/common.bash"
SRC=${VYN_SOURCE_DIR:-$HERE/../..}

tree=$WORK/tree
mkdir -p "$tree/scripts" "$tree/build" "$tree/tests/tools"
cp "$SRC/scripts/run" "$tree/scripts/run"
ln -s "$SRC/scripts/dds2png" "$tree/scripts/dds2png"
ln -s "$SRC/tests/tools/with-xvfb" "$tree/tests/tools/with-xvfb"
ln -s "$BIN" "$tree/build/bin"
printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/setup-deps"
printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/build"
chmod +x "$tree/scripts/setup-deps" "$tree/scripts/build"
demo=$tree/demo

# run_script ARGS...: scripts/run without a display; sets RC and OUT.
run_script() {
  OUT=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 600 "$tree/scripts/run" "$@" 2>&1)
  RC=$?
}
dds_size() {
  python3 -c 'import struct, sys; h, w = struct.unpack_from("<II", open(sys.argv[1], "rb").read(), 12); print(f"{w}x{h}")' "$1"
}

# First run: no demo yet, so it is written; a capture of its first frame is enough here.
VYN_CAPTURE_FRAME=0 run_script
expect_rc 0 "first run"
expect_out "first run" "Demo data set written to $demo"
[ -s "$demo/capturedImage.png" ] && pass "first run: a picture" || fail "first run: no picture ($OUT)"

# The user edits the demo's settings (a small window, and a key of their own).
edit_json "$demo/setting.json" "j['window']['window_x'] = 320; j['window']['window_y'] = 180
j['KeyConfig']['Key.F2'] = 'Application.Render.DebugPrint'"

# Second run: the edit is kept, the viewer runs with it, and the capture waits for the show.
rm -f "$demo/log.txt"
run_script -d
expect_rc 0 "second run"
expect_out "second run" "Using the demo data set in $demo as it is"
grep -qF '"Key.F2"' "$demo/setting.json" && pass "second run: the edit is kept" ||
  fail "second run: the edit is gone"
[ -s "$demo/capturedImage.dds" ] && [ "$(dds_size "$demo/capturedImage.dds")" = 320x180 ] &&
  pass "second run: the capture has the edited size" ||
  fail "second run: capture $(dds_size "$demo/capturedImage.dds" 2>/dev/null) ($OUT)"
# In the log: the first show loaded (the song), came on the stage, then the capture asked for.
order=$(grep -oE 'show loaded: 3 girls, a song|the first show is on the stage|capture of frame [0-9]+ requested' \
  "$demo/log.txt" | sed 's/ [0-9]* requested/ requested/' | tr '\n' '|')
[ "$order" = "show loaded: 3 girls, a song|the first show is on the stage|capture of frame requested|" ] &&
  pass "second run: the capture is of the song on the stage" ||
  fail "second run: log order '$order': $(cat "$demo/log.txt")"

# --fresh writes the demo anew: the edit is gone.
VYN_CAPTURE_FRAME=0 run_script --fresh
expect_rc 0 "fresh run"
expect_out "fresh run" "Demo data set written to $demo"
grep -qF '"Key.F2"' "$demo/setting.json" && fail "fresh run: the edit is still there" ||
  pass "fresh run: the demo is written anew"

# --fresh is taken wherever it stands among the viewer's switches: the demo is written anew
# and the viewer gets the rest (-d: debug lines in the log).
edit_json "$demo/setting.json" "j['KeyConfig']['Key.F2'] = 'Application.Render.DebugPrint'"
rm -f "$demo/log.txt"
VYN_CAPTURE_FRAME=0 run_script -d --fresh
expect_rc 0 "-d --fresh"
expect_out "-d --fresh" "Demo data set written to $demo"
grep -qF '"Key.F2"' "$demo/setting.json" && fail "-d --fresh: the edit is still there" ||
  pass "-d --fresh: the demo is written anew"
expect_log "$demo" "-d --fresh" "[debug] デバッグ開始"
grep -qF -- "--fresh" "$demo/log.txt" && fail "-d --fresh: the viewer was given --fresh" ||
  pass "-d --fresh: the viewer was not given --fresh"

# The other scripts say how they are used, rather than failing in their first command.
# (None of these builds or runs anything.)
for args in "soak --help" "build --help" "dds2png" "dds2png -h" "fuzz --help" "run --help" \
            "soak many"; do
  read -r -a words <<<"$args"
  out=$("$SRC/scripts/${words[0]}" "${words[@]:1}" 2>&1 </dev/null)
  printf '%s' "$out" | grep -q "^usage: scripts/${words[0]}" &&
    pass "scripts/$args: a usage line" || fail "scripts/$args: no usage line: $out"
done

finish
