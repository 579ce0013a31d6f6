#!/usr/bin/env bash
# JSON nested far too deep in any of the viewer's three JSON files is a parse error with
# that file's usual message and status, not a stack overflow.
source "$(dirname "$0")/common.bash"

# deep_into FILE PYTHON-PATH: replaces the value at j PYTHON-PATH with 100,000 nested arrays.
deep_into() {
  python3 - "$1" "$2" <<'PY'
import json, sys
path, where = sys.argv[1], sys.argv[2]
j = json.load(open(path, encoding="utf-8"))
exec(where + ' = "DEEP"')
text = json.dumps(j, ensure_ascii=False).replace('"DEEP"', "[" * 100000 + "]" * 100000)
open(path, "w", encoding="utf-8").write(text)
PY
}

d=$(new_demo settings)
deep_into "$d/setting.json" 'j["physx"]["breast_joint_s"]'
run_headless "$d"
expect_rc 1 setting.json
expect_log "$d" setting.json "[critical] setting.json parse error"
expect_log "$d" setting.json "nested deeper than 256 arrays and objects"

d=$(new_demo karaoke)
deep_into "$d/karaoke_list.json" 'j[next(iter(j))]["low_key"]'
run_headless "$d"
expect_rc 255 karaoke_list.json
expect_out karaoke_list.json "karaoke_list.json読み込みエラー: parse error at byte"
expect_out karaoke_list.json "nested deeper than 256"

# The costume list is read when the show is hosted, which needs a window.
d=$(new_demo costume)
deep_into "$d/costume_list.json" 'j[next(iter(j))]["deep"]'
OUT=$(cd "$d" && xvfb -- timeout 120 "$VIEWER" 2>&1)
RC=$?
expect_rc 1 costume_list.json
expect_log "$d" costume_list.json "[critical] costume_list.json parse error"
expect_log "$d" costume_list.json "nested deeper than 256"

finish
