#!/usr/bin/env bash
# What a new user reads on the terminal: every failure that ends the viewer is one line on
# stderr (what and where) besides log.txt; an empty folder names setting.json first, with
# the folder; the settings and the script are found in any letter case; a stage_type that
# names no data set is a warning with the valid values.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/capture_run.bash"

# stderr_line WHAT TEXT: the viewer's output holds exactly one line with TEXT, and it
# begins with "エラー: " or the failing file's caption.
stderr_line() {
  local n
  n=$(printf '%s\n' "$OUT" | grep -cF -- "$2")
  [ "$n" = 1 ] && pass "$1: one line on stderr with '$2'" ||
    fail "$1: $n lines with '$2' on stderr: $OUT"
}

# An empty folder: setting.json is the first file named, with the folder; log.txt is written.
d=$WORK/empty
mkdir -p "$d"
run_headless "$d"
expect_rc 1 "empty folder"
stderr_line "empty folder" "エラー: setting.jsonがありません: looked in the working directory $d"
expect_log "$d" "empty folder" "[critical] setting.jsonがありません"
expect_log "$d" "empty folder" "[critical] looked in the working directory $d"

# Only setting.json there: the song list is named next, with the folder, in log.txt too.
cp "$(new_demo songs_next)/setting.json" "$d/"
run_headless "$d"
expect_rc 1 "no song list"
stderr_line "no song list" "エラー: karaoke_list.jsonがありません: looked in the working directory $d"
expect_log "$d" "no song list" "[critical] karaoke_list.jsonがありません"

# Faults of setting.json that end the viewer before its window: the line on stderr, the
# status. (setting.json parse error: status 1; a value of the wrong type: 255.)
while read -r name status text; do
  d=$(new_demo "$name")
  case $name in
    syntax) printf '{\n  "window": {\n    "Gamma": 2.2,,\n' > "$d/setting.json" ;;
    wrong-type) edit_json "$d/setting.json" 'j["window"]["Gamma"] = "2.2"' ;;
    setting-case) mv "$d/setting.json" "$d/Setting.JSON"; rm -rf "$d/GAMEDATA" ;;
  esac
  run_headless "$d"
  expect_rc "$status" "$name"
  stderr_line "$name" "$text"
done <<'CASES'
syntax 1 エラー: setting.json parse error: parse error at byte 34  [json.exception.parse_error.101]
wrong-type 255 エラー: 設定ファイルに不備があります: "window.Gamma" must be a number
setting-case 1 エラー: no data set was found
CASES

# Faults of selector.lua, read once the window is there: the line on stderr, the status.
d=$(new_demo lua_syntax)
printf 'function Select()\n  return {hg_settings = {{}}}\nend end\n' > "$d/selector.lua"
run_until_log "$d" "show loaded"
expect_rc 1 "selector.lua syntax error"
stderr_line "selector.lua syntax error" \
  "エラー: Luaスクリプトの実行時エラーが発生しました。: selector.lua:3: <eof> expected near 'end'"
expect_log "$d" "selector.lua syntax error" "[critical] selector.lua:3: <eof> expected near 'end'"

d=$(new_demo lua_missing)
rm "$d/selector.lua"
run_until_log "$d" "show loaded"
expect_rc 1 "selector.lua missing"
stderr_line "selector.lua missing" "cannot open selector.lua"
stderr_line "selector.lua missing" "looked in the working directory $d"

# Selector.lua, with Setting.json, in another letter case: found like the other files; a
# stage_type spelt like the data set's folder draws no stage, with a warning naming the
# valid values.
d=$(new_demo letter_case)
edit_json "$d/setting.json" "j['stage_type'] = 'TULO'; j['window']['window_x'] = 160; j['window']['window_y'] = 90"
mv "$d/selector.lua" "$d/Selector.lua"
mv "$d/setting.json" "$d/Setting.json"
run_until_log "$d" "show loaded: 3 girls" -d
expect_rc 0 "Selector.lua"
expect_log "$d" "Selector.lua" "show loaded: 3 girls, a song"
expect_log "$d" "stage_type TULO" \
  '[warning] setting.json: "stage_type" "TULO" is none of "VORL", "Tulo." (the data sets, spelt exactly) or "none"; no stage is drawn'
grep -q '\[debug\] stage GAMEDATA/' "$d/log.txt" && fail "stage_type TULO: a stage was built" ||
  pass "stage_type TULO: no stage built"
printf '%s\n' "$OUT" | grep -q "エラー" && fail "Selector.lua: an error on the terminal: $OUT" ||
  pass "Selector.lua: nothing on the terminal"

finish
