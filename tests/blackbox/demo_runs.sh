#!/usr/bin/env bash
# The demo with its girls, run again and again as a new user would: each run draws the first
# show, saves a capture of it and, told to end (TERM), ends by itself with status 0 through
# its whole teardown: not killed, not ended by the quit's watchdog, not cut short while the
# GPU was still busy. (How long that takes on a loaded machine is no promise made here: a
# guard of 60 s only catches a hang.) VYN_DEMO_RUNS sets the count (10 by default). The runs
# log at debug level, where the teardown's last line is.
source "$(dirname "$0")/common.bash"

runs=${VYN_DEMO_RUNS:-10}
d=$(new_demo demo_runs)
edit_json "$d/setting.json" "j['window']['window_x'] = 640; j['window']['window_y'] = 360"
cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3 runs=$5
for run in $(seq "$runs"); do
  rm -f "$dir/log.txt" "$dir/capturedImage.dds" "$dir/run$run.dds"
  start_viewer "$viewer" "$xwin" "$dir" -d
  loaded=0
  wait_log "show loaded" 60 && loaded=1
  # A capture of a frame with the show on the stage.
  [ "$loaded" = 1 ] && capture "run$run"
  stop_viewer 60
  rc=$?
  # How it ended: the whole teardown, or the watchdog's or the busy GPU's shortcut.
  how=none
  grep -qF "[debug] end application" log.txt 2>/dev/null && how=teardown
  grep -qF "the watchdog ends it" log.txt 2>/dev/null && how=watchdog
  grep -qF "quit while the GPU was still busy" log.txt 2>/dev/null && how=gpu-busy
  echo "run $run: loaded $loaded capture $([ -s "run$run.dds" ] && echo 1 || echo 0) status $rc end ${STOP_MS} ms by $how"
  # A failed run says why: the last lines of its log and of its terminal.
  if [ "$rc" != 0 ] || [ ! -s "run$run.dds" ] || [ "$how" != teardown ]; then
    tail -n 15 log.txt 2>/dev/null | sed "s/^/  log of run $run: /"
    tail -n 15 out.txt 2>/dev/null | sed "s/^/  terminal of run $run: /"
  fi
done
SH
OUT=$(xvfb "-screen 0 1024x768x24" -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" \
      "$HERE" "$runs" 2>&1)
echo "$OUT" | grep "^run "
good=0
while read -r _ n _ loaded _ captured _ rc _ ms _ _ how; do
  n=${n%:}
  if [ "$loaded" = 1 ] && [ "$captured" = 1 ] && [ "$rc" = 0 ] && [ "$how" = teardown ]; then
    good=$((good + 1))
  else
    fail "run $n: show loaded $loaded, capture $captured, status $rc, ended ${ms} ms after TERM by $how"
  fi
done < <(echo "$OUT" | grep "^run ")
[ "$good" = "$runs" ] && pass "$runs runs drew their show, saved a capture and ended through their teardown" ||
  fail "$good of $runs runs were good ($OUT)"
finish
