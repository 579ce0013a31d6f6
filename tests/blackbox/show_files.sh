#!/usr/bin/env bash
# The viewer with defective show files: karaoke_list.json (read right after the settings),
# costume_list.json and selector.lua (read when the show is hosted, which needs a window,
# hence Xvfb). Checks the message on stderr, the log lines and the exit status.
set -uo pipefail
bin=$1
with_xvfb=$(cd "$(dirname "$0")/../tools" && pwd)/with-xvfb
export VYN_NO_MESSAGE_BOX=1 SDL_AUDIODRIVER=dummy
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# fresh NAME: a new demo working directory $work/NAME in $dir, for the caller to spoil.
fresh() {
  dir=$work/$1
  "$bin/demodata" "$dir" || { echo "demodata failed"; exit 1; }
}
# run [xvfb]: the viewer in $dir, without a display or under Xvfb; sets $status and $err.
run() {
  if [ "${1:-}" = xvfb ]; then
    (cd "$dir" && "$with_xvfb" -- timeout 120 "$bin/vyn-viewer" 2>"$dir/stderr.txt" >/dev/null)
  else
    (cd "$dir" && DISPLAY= WAYLAND_DISPLAY= timeout 120 "$bin/vyn-viewer" 2>"$dir/stderr.txt" >/dev/null)
  fi
  status=$?
  err=$(cat "$dir/stderr.txt")
}
expect_status() { [ "$status" = "$1" ] || fail "$2: status $status, expected $1 (stderr: $err)"; }
expect_err() { grep -qF -- "$1" <<<"$err" || fail "$2: stderr lacks '$1' (stderr: $err)"; }
expect_log() {
  grep -qE -- "^\[[0-9-]+ [0-9:.]+\] \[logger\] \[critical\] $1\$" "$dir/log.txt" 2>/dev/null ||
    fail "$2: log.txt lacks critical line '$1' ($(cat "$dir/log.txt" 2>/dev/null))"
}

# karaoke_list.json missing: a box, status 1, and the same in the log.
fresh karaoke_missing
rm "$dir/karaoke_list.json"
run
expect_status 1 "missing karaoke_list.json"
expect_err "エラー: karaoke_list.jsonがありません" "missing karaoke_list.json"
expect_log "karaoke_list.jsonがありません" "missing karaoke_list.json"

# karaoke_list.json not JSON: the parse error with its byte position, status -1.
fresh karaoke_unparsable
printf '{"demo_song": {"series": "VORL",,}}' >"$dir/karaoke_list.json"
run
expect_status 255 "unparsable karaoke_list.json"
expect_err "エラー: karaoke_list.json読み込みエラー: parse error at byte 33 [json.exception.parse_error.101]" \
  "unparsable karaoke_list.json"
expect_log "karaoke_list.json読み込みエラー: parse error at byte 33 \[json.exception.parse_error.101\].*" \
  "unparsable karaoke_list.json"

# An empty karaoke_list.json: the same, the file named on both lines.
fresh karaoke_empty
: >"$dir/karaoke_list.json"
run
expect_status 255 "empty karaoke_list.json"
expect_err "エラー: karaoke_list.json読み込みエラー: parse error at byte 1 " "empty karaoke_list.json"
expect_log "karaoke_list.json読み込みエラー: parse error at byte 1 .*" "empty karaoke_list.json"

# A song without its title: refused like a parse error.
fresh karaoke_no_title
printf '{"s": {"series": "VORL", "dance_motion": "d", "lip_sync": "l"}}' >"$dir/karaoke_list.json"
run
expect_status 255 "song without title"
expect_err "karaoke_list.json読み込みエラー: song s:" "song without title"

# costume_list.json missing: a box, then status 1.
fresh costume_missing
rm "$dir/costume_list.json"
run xvfb
expect_status 1 "missing costume_list.json"
expect_err "エラー: costume_list.jsonがありません" "missing costume_list.json"

# An entry with neither glTF nor file name.
fresh costume_invalid
cat >"$dir/costume_list.json" <<'JSON'
{"g": {"base_dir": "d", "series": "VORL", "costume": {"uni01": {"file_name": "u.cos"}, "x": {"group": "g", "costume": "uni01"}}}}
JSON
run xvfb
expect_status 1 "invalid costume entry"
expect_log "costume_list.json invalid entry" "invalid costume entry"
expect_log "group:g, costume:x" "invalid costume entry"

# Overlays that refer to each other are refused, not followed for ever.
fresh costume_cycle
cat >"$dir/costume_list.json" <<'JSON'
{"g": {"base_dir": "d", "costume": {"a": {"gltf": "a.gltf", "group": "g", "costume": "b"},
                                    "b": {"gltf": "b.gltf", "group": "g", "costume": "a"}}}}
JSON
run xvfb
expect_status 1 "overlay cycle"
expect_log "costume_list.json invalid entry" "overlay cycle"
expect_log "group:g, costume:a" "overlay cycle"

# Not JSON at all.
fresh costume_unparsable
printf '{"g": [}' >"$dir/costume_list.json"
run xvfb
expect_status 1 "unparsable costume_list.json"
expect_log "costume_list.json parse error" "unparsable costume_list.json"
expect_log "parse error at byte 8  \[json.exception.parse_error.101\].*" "unparsable costume_list.json"

# A script whose main chunk fails.
fresh selector_error
printf 'error("no show today")\n' >"$dir/selector.lua"
run xvfb
expect_status 1 "failing selector.lua"
expect_log "Luaスクリプトの実行エラー" "failing selector.lua"
expect_log ".*no show today" "failing selector.lua"

[ "$failures" = 0 ] && echo "all show-file checks passed"
exit "$failures"
