#!/usr/bin/env bash
# A song whose dance file is missing cannot be built: a warning names the song and the file,
# the empty stage is said to have nothing to show, and the next show comes by itself.
source "$(dirname "$0")/common.bash"

d=$(new_demo show_missing_files)
edit_json "$d/karaoke_list.json" 'j["demo_song"]["dance_motion"] = "no_such_dance.cat"'
cat > "$WORK/run.sh" <<'SH'
dir=$1 viewer=$2
cd "$dir"
"$viewer" >out.txt 2>&1 & pid=$!
for _ in $(seq 900); do
  grep -q "show loaded: [1-9]" log.txt 2>/dev/null && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
kill -TERM $pid 2>/dev/null
wait $pid
echo $? > status
SH
rm -f "$d/log.txt"
xvfb-run -a -s "-screen 0 1024x768x24" bash "$WORK/run.sh" "$d" "$VIEWER"
RC=$(cat "$d/status" 2>/dev/null)
[ "$RC" = 0 ] && pass "the viewer closed normally" || fail "the viewer's status $RC: $(cat "$d/out.txt")"
grep -E "\[(warning|error)\] karaoke song demo_song cannot be loaded: .*songs/demo/no_such_dance\.cat" \
  "$d/log.txt" >/dev/null && pass "the song and its missing dance file are named" ||
  fail "no message names the song and songs/demo/no_such_dance.cat: $(cat "$d/log.txt")"
grep -qF "[]" "$d/log.txt" && fail "a message names an empty path: $(grep -F "[]" "$d/log.txt")" ||
  pass "no message names an empty path"
expect_log "$d" "the empty stage is named" "show loaded: 0 girls"
expect_log "$d" "the empty stage is named" "the show has nothing to see or hear"
expect_log "$d" "the next show loads by itself" "show loaded: 3 girls, a free dance"
finish
