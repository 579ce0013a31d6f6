#!/usr/bin/env bash
# The demo with its girls, run again and again as a new user would: each run draws the first
# show, saves a capture of it and ends within 5 s of TERM. VYN_DEMO_RUNS sets the count
# (10 by default). A sanitized viewer also runs its leak check at exit, several times
# slower on a loaded machine: it is given the 10 s its watchdog gives a quit.
source "$(dirname "$0")/common.bash"

runs=${VYN_DEMO_RUNS:-10}
end_ms=5000
[ "${VYN_SANITIZED:-0}" = 1 ] && end_ms=10000
d=$(new_demo demo_runs)
edit_json "$d/setting.json" "j['window']['window_x'] = 640; j['window']['window_y'] = 360"
cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3 runs=$5
for run in $(seq "$runs"); do
  rm -f "$dir/log.txt" "$dir/capturedImage.dds" "$dir/run$run.dds"
  start_viewer "$viewer" "$xwin" "$dir"
  loaded=0
  wait_log "show loaded" 60 && loaded=1
  # A capture of a frame with the show on the stage.
  [ "$loaded" = 1 ] && capture "run$run"
  stop_viewer 10
  rc=$?
  echo "run $run: loaded $loaded capture $([ -s "run$run.dds" ] && echo 1 || echo 0) status $rc end ${STOP_MS} ms"
  # A failed run says why: the last lines of its log and of its terminal.
  if [ "$rc" != 0 ] || [ ! -s "run$run.dds" ]; then
    tail -n 15 log.txt 2>/dev/null | sed "s/^/  log of run $run: /"
    tail -n 15 out.txt 2>/dev/null | sed "s/^/  terminal of run $run: /"
  fi
done
SH
OUT=$(xvfb "-screen 0 1024x768x24" -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" \
      "$HERE" "$runs" 2>&1)
echo "$OUT" | grep "^run "
good=0
while read -r _ n _ loaded _ captured _ rc _ ms _; do
  n=${n%:}
  if [ "$loaded" = 1 ] && [ "$captured" = 1 ] && [ "$rc" = 0 ] && [ "$ms" -le "$end_ms" ]; then
    good=$((good + 1))
  else
    fail "run $n: show loaded $loaded, capture $captured, status $rc, ended ${ms} ms after TERM"
  fi
done < <(echo "$OUT" | grep "^run ")
[ "$good" = "$runs" ] && pass "$runs runs drew their show, saved a capture and ended within $((end_ms / 1000)) s" ||
  fail "$good of $runs runs were good ($OUT)"
finish
