#!/usr/bin/env bash
# A song whose dance file is missing cannot be built: a warning names the song and the file,
# the empty stage is said to have nothing to show, and the next show comes by itself; its girl
# whose glTF costume file is missing wears the uniform, and a warning names costume and file.
# A song the list lacks is a warning naming it, and the list's first song plays.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/capture_run.bash"

d=$(new_demo show_missing_files)
edit_json "$d/karaoke_list.json" 'j["demo_song"]["dance_motion"] = "no_such_dance.cat"'
rm "$d/costumes/dress/dress.gltf"
run_until_log "$d" "show loaded: [1-9]"
[ "$RC" = 0 ] && pass "the viewer closed normally" || fail "the viewer's status $RC: $OUT"
grep -E "\[(warning|error)\] karaoke song demo_song cannot be loaded: .*songs/demo/no_such_dance\.cat" \
  "$d/log.txt" >/dev/null && pass "the song and its missing dance file are named" ||
  fail "no message names the song and songs/demo/no_such_dance.cat: $(cat "$d/log.txt")"
grep -qF "[]" "$d/log.txt" && fail "a message names an empty path: $(grep -F "[]" "$d/log.txt")" ||
  pass "no message names an empty path"
expect_log "$d" "the empty stage is named" "show loaded: 0 girls"
expect_log "$d" "the empty stage is named" "the show has nothing to see or hear"
expect_log "$d" "the next show loads by itself" "show loaded: 3 girls, a free dance"
expect_log "$d" "the missing glTF costume file is named" \
  '[warning] girl 0: costume "dress" cannot be worn: its file costumes/dress/dress.gltf is missing'

# A selector naming a song that karaoke_list.json lacks: a warning names it, and one of the
# list's songs plays instead.
d=$(new_demo unknown_song)
sed -i 's/local songs = {"demo_song"}/local songs = {"no_such_song"}/' "$d/selector.lua"
grep -qF '"no_such_song"' "$d/selector.lua" || fail "the demo's selector no longer names its songs so"
run_until_log "$d" "show loaded: [1-9]"
[ "$RC" = 0 ] && pass "unknown song: the viewer closed normally" || fail "unknown song: status $RC: $OUT"
expect_log "$d" "the unknown song is named" \
  '[warning] selector.lua names the song "no_such_song", which karaoke_list.json does not list; "'
grep -qE '"no_such_song".* "[a-z_]+" plays instead' "$d/log.txt" &&
  pass "the song that plays instead is named" || fail "no song named to play instead: $(cat "$d/log.txt")"

expect_log "$d" "the first song plays" "show loaded: 3 girls, a song"
finish
