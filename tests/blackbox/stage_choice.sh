#!/usr/bin/env bash
# The stage of the data set that stage_type names is built, with the fallbacks to the
# installed data set; any other stage_type builds none. A stage file that cannot be read
# ends the viewer with status 1 and a message naming the file.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/capture_run.bash"

# demo_with NAME STAGE_TYPE: a small-window demo folder with that stage_type.
demo_with() {
  local d
  d=$(new_demo "$1")
  edit_json "$d/setting.json" "j['stage_type'] = '$2'; j['window']['window_x'] = 160; j['window']['window_y'] = 90"
  echo "$d"
}

# expect_stages DIR WHAT FILES...: the log names exactly these stage files, in this order.
expect_stages() {
  local dir=$1 what=$2; shift 2
  local got want
  got=$(grep -o '\[debug\] stage GAMEDATA/[^ ]* model [0-9]*' "$dir/log.txt" |
        sed 's/^\[debug\] stage //' | tr '\n' ' ' | sed 's/ $//')
  want="$*"
  [ "$got" = "$want" ] && pass "$what: stages $want" || fail "$what: stages '$got', expected '$want'"
}

vorl_set="GAMEDATA/VORL/field/stage/vorl_red_stv.cat model 0 GAMEDATA/VORL/field/club/vorl_red_fc.cat model 3 GAMEDATA/VORL/field/sofa_table/vorl_red_st.cat model 4"
tulo_set="GAMEDATA/TULO/field/no5c1/no5c1.stg model 1 GAMEDATA/TULO/field/no5c1/no5c1.inr model 6 GAMEDATA/TULO/field/no5c1/no5c1.inr model 7 GAMEDATA/TULO/field/no5c1/no5c1.sofa model 6"

# stage_type, which data sets are installed, the stages expected.
while read -r name type installed expect; do
  d=$(demo_with "$name" "$type")
  case $installed in
    first) rm -rf "$d/GAMEDATA/TULO" ;;
    second) rm -rf "$d/GAMEDATA/VORL" ;;
  esac
  run_until_capture "$d" 3 -d
  expect_rc 0 "$name"
  [ -s "$d/capturedImage.dds" ] && pass "$name: frames drawn" || fail "$name: no frame captured ($OUT)"
  case $expect in
    vorl) expect_stages "$d" "$name" $vorl_set ;;
    tulo) expect_stages "$d" "$name" $tulo_set ;;
    none) expect_stages "$d" "$name" ;;
  esac
done <<'CASES'
both-first VORL both vorl
both-second Tulo. both tulo
first-only-asks-second Tulo. first vorl
second-only-asks-first VORL second tulo
type-2 2 both none
type-lower-case tulo. both none
CASES

# Unreadable stage files: missing, or without the mesh the stage set reads.
d=$(demo_with missing VORL)
rm "$d/GAMEDATA/VORL/field/club/vorl_red_fc.cat"
run_until_capture "$d" 3 -d
expect_rc 1 "missing stage file"
expect_out "missing stage file" "ステージファイルを読み込めません。GAMEDATA/VORL/field/club/vorl_red_fc.cat"
expect_log "$d" "missing stage file" "[critical] ステージファイルを読み込めません。GAMEDATA/VORL/field/club/vorl_red_fc.cat"

d=$(demo_with damaged Tulo.)
head -c 200 "$d/GAMEDATA/TULO/field/no5c1/no5c1.sofa" > "$WORK/cut" && mv "$WORK/cut" "$d/GAMEDATA/TULO/field/no5c1/no5c1.sofa"
run_until_capture "$d" 3 -d
expect_rc 1 "damaged stage file"
expect_log "$d" "damaged stage file" "ステージファイルを読み込めません。GAMEDATA/TULO/field/no5c1/no5c1.sofa"

# Neither data set installed: the viewer says that no data set was found, not which
# stage file is missing.
d=$(demo_with neither Tulo.)
rm -rf "$d/GAMEDATA"
run_until_capture "$d" 3 -d
expect_rc 1 "no data set"
expect_out "no data set" "no data set was found: neither GAMEDATA/VORL nor GAMEDATA/TULO is installed"
expect_log "$d" "no data set" "[critical] no data set was found: neither GAMEDATA/VORL nor GAMEDATA/TULO is installed"
grep -qF "ステージファイルを読み込めません" "$d/log.txt" && fail "no data set: a stage file named" ||
  pass "no data set: no stage file named"

finish
