#!/usr/bin/env bash
# The shipped demo runs without a warning: both of its shows (the song, then the free dance
# in glTF costumes) on either data set's stage load and play with a log free of warnings
# and errors.
source "$(dirname "$0")/common.bash"

# quiet_run NAME STAGE_TYPE: the demo on that stage until the free dance has played a few
# seconds, then closed.
quiet_run() {
  local d
  d=$(new_demo "$1")
  edit_json "$d/setting.json" "j['stage_type'] = '$2'; j['window']['window_x'] = 160; j['window']['window_y'] = 90"
  cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3
start_viewer "$viewer" "$xwin" "$dir"
# The ten-second song, then the free dance.
wait_log "show loaded: 3 girls, a free dance" 150 && sleep 3
stop_viewer 30
echo "status $?"
SH
  OUT=$(xvfb -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" "$HERE" 2>&1)
  expect_log "$d" "$1" "show loaded: 3 girls, a song"
  expect_log "$d" "$1" "show loaded: 3 girls, a free dance"
  printf '%s' "$OUT" | grep -q "^status 0$" && pass "$1: ended" || fail "$1: $OUT"
  local noisy
  noisy=$(grep -E '\[(warning|error|critical)\]' "$d/log.txt")
  [ -z "$noisy" ] && pass "$1: no warning or error in the log" || fail "$1: $noisy"
}

quiet_run first-set VORL
quiet_run second-set Tulo.

finish
