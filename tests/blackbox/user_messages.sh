#!/usr/bin/env bash
# What a user reads when something is wrong: a file that is there but cannot be read says
# why (apart from a missing one); settings keys nobody reads are named once; a girl placed
# at a place that is not a number stands at the origin with a warning; a costume texture
# that cannot be opened is a warning while the show goes on; a missing display is called so.
source "$(dirname "$0")/common.bash"
source "$HERE/capture_run.bash"

# Each file made a folder: it is there, but reading it fails.
d=$(new_demo setting_folder); rm "$d/setting.json"; mkdir "$d/setting.json"
run_headless "$d"
expect_rc 1 "unreadable setting.json"
expect_out "unreadable setting.json" "setting.json cannot be read: Is a directory"
expect_log "$d" "unreadable setting.json" "[critical] setting.json cannot be read: Is a directory"
printf '%s' "$OUT" | grep -qF "setting.jsonがありません" &&
  fail "unreadable setting.json called missing" || pass "unreadable setting.json not called missing"

d=$(new_demo karaoke_folder); rm "$d/karaoke_list.json"; mkdir "$d/karaoke_list.json"
run_headless "$d"
expect_rc 1 "unreadable karaoke_list.json"
expect_out "unreadable karaoke_list.json" "karaoke_list.json cannot be read: Is a directory"

d=$(new_demo costume_folder); rm "$d/costume_list.json"; mkdir "$d/costume_list.json"
run_until_capture "$d" 3
expect_rc 1 "unreadable costume_list.json"
expect_out "unreadable costume_list.json" "costume_list.json cannot be read: Is a directory"
expect_log "$d" "unreadable costume_list.json" "[critical] costume_list.json cannot be read: Is a directory"

# One run with misspelt settings keys, a girl at a place that is not a number and a dress
# whose texture is gone.
d=$(new_demo show_goes_on)
edit_json "$d/setting.json" '
j["window"]["Gama"] = 2.2
j["windw"] = {}
j["switcher_camera_list"][0]["positon"] = [0, 0, 0]'
rm "$d/costumes/dress/dress_blue.png"
cat > "$d/selector.lua" <<'LUA'
function Next() end
function Prev() end
function Select()
  return {hg_settings = {
    {hg_number = 0, position = {0 / 0, 0, 0}, hg_costume = COSTUME["dress"],
     motion_file = "songs/demo/demo_dance.cat", motion_no = 1, motion_is_vorl = true},
    {hg_number = 3, position = {150, 0, 0}, hg_costume = COSTUME["uniform"],
     motion_file = "songs/demo/demo_dance.cat", motion_no = 1, motion_is_vorl = true}}}
end
LUA
rm -f "$d/log.txt"
# Until the show is loaded (the warnings come before), then closed.
run_until_log "$d" "show loaded"
expect_rc 0 "show goes on"
for key in window.Gama windw "switcher_camera_list[0].positon"; do
  expect_log "$d" "unknown key" "[warning] setting.json: unknown key \"$key\" is not read"
  [ "$(grep -cF "unknown key \"$key\"" "$d/log.txt")" = 1 ] && pass "$key named once" ||
    fail "$key named $(grep -cF "unknown key \"$key\"" "$d/log.txt") times"
done
grep -F "unknown key" "$d/log.txt" | grep -vqE 'Gama|windw|positon' &&
  fail "a key the settings read was called unknown: $(grep -F 'unknown key' "$d/log.txt")" ||
  pass "only the misspelt keys are named"
grep -qE '\[warning\] girl 1: position \(-?nan, 0, 0\) is not a finite place; she stands at the origin' \
  "$d/log.txt" && pass "NaN position: warned" || fail "NaN position: no warning: $(cat "$d/log.txt")"
expect_log "$d" "NaN position" "show loaded: 2 girls, a free dance"
grep -qF "no body for bone" "$d/log.txt" && fail "physics warnings after the NaN place" ||
  pass "no physics warnings after the NaN place"
expect_log "$d" "lost texture" "[warning] テクスチャファイルが開けません。costumes/dress/dress_blue.png"
grep -qF "[critical]" "$d/log.txt" && fail "critical lines: $(grep -F '[critical]' "$d/log.txt")" ||
  pass "nothing critical"

# Without a display, or with one that is not there, the viewer says that no display was found
# (not what the window library says about Vulkan).
d=$(new_demo no_display)
run_headless "$d"
expect_rc 1 "no display"
expect_out "no display" "no display was found: DISPLAY is not set"
OUT=$(cd "$d" && DISPLAY=:987 timeout 120 "$VIEWER" 2>&1)
RC=$?
expect_rc 1 "wrong display"
expect_out "wrong display" 'no display was found: the display ":987" cannot be opened'
printf '%s' "$OUT" | grep -qF "Vulkan support" && fail "the missing display blamed on Vulkan: $OUT" ||
  pass "the missing display is not blamed on Vulkan"

finish
