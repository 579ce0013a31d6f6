#!/usr/bin/env bash
# The viewer ends with the exact messages and statuses when setting.json is missing,
# unparsable or defective.
source "$(dirname "$0")/common.bash"

d=$(new_demo missing); rm "$d/setting.json"
run_headless "$d"
expect_rc 1 missing
expect_out missing "setting.jsonがありません"
expect_log "$d" missing "[critical] setting.jsonがありません"

d=$(new_demo empty); : > "$d/setting.json"
run_headless "$d"
expect_rc 1 empty
expect_log "$d" empty "[critical] setting.json parse error"
expect_log "$d" empty "[critical] parse error at byte 1  [json.exception.parse_error.101]"

d=$(new_demo broken); printf '{\r\n  "window": {,\r\n}' > "$d/setting.json"
run_headless "$d"
expect_rc 1 broken
expect_log "$d" broken "parse error at byte 16  "

d=$(new_demo overflow); printf '{"window": {"stage_height": 1e999}}' > "$d/setting.json"
run_headless "$d"
expect_rc 1 number-overflow
expect_log "$d" number-overflow "[critical] setting.json parse error"

d=$(new_demo string); edit_json "$d/setting.json" 'j["window"]["specular_val"] = "15"'
run_headless "$d"
expect_rc 255 string-number
expect_log "$d" string-number "[error] 設定ファイルに不備があります"
expect_log "$d" string-number "specular_val"

d=$(new_demo scale); edit_json "$d/setting.json" 'j["window"]["render_scale"] = 0'
run_headless "$d"
expect_rc 255 render_scale
expect_log "$d" render_scale '"window.render_scale" must be from 1 to 4 (is 0)'

d=$(new_demo nokey); edit_json "$d/setting.json" 'del j["window"]["stage_height"]'
run_headless "$d"
expect_rc 255 missing-key
expect_log "$d" missing-key '"window.stage_height" is missing'

# Values outside the range a picture can be made with are refused at start-up, by their
# place and range, as the physics values are: never a GPU failure later, never a silent run.
for edit in 'j["window"]["render_scale"] = 100|"window.render_scale" must be from 1 to 4 (is 100)' \
            'j["window"]["Gamma"] = 0|"window.Gamma" must be from 0.1 to 10 (is 0)' \
            'j["master_volume"] = -5|"master_volume" must be from 0 to 16 (is -5)' \
            'j["vr_hmd_pose_list"][1]["rotate"] = [0, "x", 0]|"vr_hmd_pose_list[1].rotate" must hold numbers only'; do
  d=$(new_demo range); edit_json "$d/setting.json" "${edit%%|*}"
  run_headless "$d"
  expect_rc 255 "${edit%%|*}"
  expect_log "$d" "${edit%%|*}" "[error] 設定ファイルに不備があります"
  expect_log "$d" "${edit%%|*}" "${edit#*|}"
done

d=$(new_demo fog); edit_json "$d/setting.json" 'j["window"]["FogColor"] = [1, 1]'
run_headless "$d"
expect_rc 255 fog
expect_log "$d" fog '"window.FogColor" needs at least 3 numbers'

# A joint value of the wrong type, or a physics value that would break the simulation,
# ends the viewer at start-up naming the key, never when a show loads.
d=$(new_demo joint); edit_json "$d/setting.json" 'j["physx"]["hair"]["joint_vertical"]["limit_angle"] = "wide"'
run_headless "$d"
expect_rc 255 joint-type
expect_log "$d" joint-type "[error] 設定ファイルに不備があります"
expect_log "$d" joint-type '"physx.hair.joint_vertical.limit_angle" must be a number'

d=$(new_demo speed); edit_json "$d/setting.json" 'j["physx"]["skirt"]["MaxLinearVelocity"] = -1'
run_headless "$d"
expect_rc 255 negative-speed
expect_log "$d" negative-speed '"physx.skirt.MaxLinearVelocity" must be from 0'

# A valid file with comments and CRLF line ends gets past the settings; without a display
# the window cannot be made, which is logged and ends with status 1.
d=$(new_demo good)
python3 - "$d/setting.json" <<'PY'
import sys
p = sys.argv[1]
text = open(p, encoding="utf-8").read()
open(p, "w", encoding="utf-8", newline="").write("// demo settings\r\n" + text.replace("\n", "\r\n"))
PY
run_headless "$d" -d
expect_rc 1 no-display
expect_log "$d" no-display "設定ファイル読み込み完了"
expect_log "$d" no-display "[critical] ウィンドウを作成できません"
expect_end "$d" no-display

finish
