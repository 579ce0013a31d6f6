#!/usr/bin/env bash
# The viewer ends when it is told to, from every state, and says why when it could not end
# cleanly: a stopped process is no GPU failure; a TERM during start-up, a selector stuck in a
# finalizer and a window destroyed during start-up end it soon after the quit; the watchdog
# ends a stuck quit (even one that holds the log) as asked, with a warning on stderr and in
# the log; a capture that cannot be written leaves no cut file and says so on standard error;
# a device lost during the teardown is in the log. How long an end takes is no promise made
# here: each case checks how the viewer ended (its status, by itself rather than killed, the
# path its log shows), and the sessions' waits are hang guards only (120 s for a single run,
# 60 s for each of the twenty start-ups), all within the test's own time (session.bash).
# A quit that meets a frame still on the GPU after four fifths of the quit's grace (users: 2 s)
# ends the viewer at once, before the steps these cases are about: the cases after a quit's
# own steps run the viewer with the tests' hooks (vyn-viewer-hooked) and lift that shortcut
# (VYN_TEST_QUIT_WAITS_FOR_GPU), so every run reaches them.
source "$(dirname "$0")/common.bash"

d=$(new_demo ends)
edit_json "$d/setting.json" "j['window']['window_x'] = 480; j['window']['window_y'] = 270"

# session MODE: one run of the viewer in $DIR under Xvfb; prints "status S ms M", M being how
# long it took to end after the step the mode is about.
cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1 xwin=$2 dir=$3 mode=$5
# until_out TEXT: waits until the viewer's output holds TEXT or it has ended.
until_out() {
  for _ in $(seq 1200); do
    grep -qF -- "$1" out.txt && return 0
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
cd "$dir"
rm -f log.txt out.txt capturedImage.dds capturedImage.dds.partial in_gc
# A frame of the show drawn whole before the quit: the first ones build the girls' pipelines,
# which on a loaded machine keep a frame on the GPU for seconds, and the quit's wait for them
# would count against the watchdog's grace.
warm_up() {
  xdotool windowfocus --sync "$(xdotool search --name "VYN Model Viewer" | head -1)" 2>/dev/null
  capture warm
}
case $mode in
  stop-cont)  # stopped mid-frame for 12 s, then continued: it goes on drawing
    start_viewer env "$xwin" "$dir" VYN_TEST_QUIT_WAITS_FOR_GPU=1 "$viewer-hooked" -d
    wait_log "show loaded" 120 || echo "never loaded"
    kill -STOP $pid
    sleep 12
    kill -CONT $pid
    sleep 3
    kill -0 $pid 2>/dev/null && echo "alive after the stop"
    capture after-stop
    [ -s after-stop.dds ] && echo "drew after the stop"
    stop_viewer 120
    echo "status $? ms $STOP_MS" ;;
  term-startup)  # TERM early in start-up
    "$viewer" >out.txt 2>&1 & pid=$!
    # Once the entry function runs (its log exists), before the window is there.
    for _ in $(seq 1200); do [ -e log.txt ] && break; sleep 0.01; done
    kill -TERM $pid
    ends_within 120 ;;
  fifo)  # selector.lua is a FIFO nobody writes: refused, never opened for reading
    "$viewer" >out.txt 2>&1 & pid=$!
    ends_within 120 ;;
  gc-close)  # the window closed while a finalizer of the selector loops
    start_viewer "$viewer" "$xwin" "$dir"
    for _ in $(seq 1200); do [ -e in_gc ] && break; sleep 0.1; done
    [ -e in_gc ] || echo "the finalizer never ran"
    sleep 0.5
    "$xwin" close "VYN Model Viewer"
    ends_within 120 ;;
  stall)  # a quit that never ends by itself (with the users' grace)
    start_viewer env "$xwin" "$dir" -u VYN_QUIT_GRACE_MS VYN_TEST_QUIT_WAITS_FOR_GPU=1 \
      VYN_TEST_STALL_AT_QUIT=1 "$viewer-hooked" -d
    wait_log "show loaded" 120 || echo "never loaded"
    warm_up
    stop_viewer 120
    echo "status $? ms $STOP_MS" ;;
  stall-log)  # a quit that never ends while its thread holds the log (a grace of 10 s, so
    # that the stall has begun when the watchdog fires however long the frame in flight at
    # the quit takes on a loaded machine)
    start_viewer env "$xwin" "$dir" VYN_QUIT_GRACE_MS=10000 VYN_TEST_QUIT_WAITS_FOR_GPU=1 \
      VYN_TEST_STALL_AT_QUIT=log "$viewer-hooked" -d
    wait_log "show loaded" 120 || echo "never loaded"
    warm_up
    stop_viewer 120
    echo "status $? ms $STOP_MS" ;;
  stall-stop)  # a quit that never ends, the process stopped for 12 s just after it (a grace
    # of 6 s, so that the stop lands within it however slowly this script runs)
    start_viewer env "$xwin" "$dir" VYN_QUIT_GRACE_MS=6000 VYN_TEST_QUIT_WAITS_FOR_GPU=1 \
      VYN_TEST_STALL_AT_QUIT=1 "$viewer-hooked" -d
    wait_log "show loaded" 120 || echo "never loaded"
    warm_up
    kill -TERM $pid
    wait_log "quit requested" 30
    kill -STOP $pid
    sleep 12
    kill -CONT $pid
    end_viewer 60
    echo "status $? ms 0" ;;
  destroy-startup)  # the window destroyed from outside as soon as it exists
    "$viewer" >out.txt 2>&1 & pid=$!
    end=$(until_ms 60)
    while before "$end"; do
      xdotool search --name "VYN Model Viewer" windowclose >/dev/null 2>&1 && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.05
    done
    ends_within 60 ;;
  # The viewer's files may grow only so far (its output goes through cat, which has no such
  # limit); writes past the limit fail as on a full disk.
  full-disk)  # every file may grow to 200 KB: the capture (over 500 KB) cannot be written
    ( ulimit -f 200; trap '' XFSZ; exec env VYN_CAPTURE_FRAME=5 "$viewer" ) > >(cat >out.txt) 2>&1 &
    pid=$!
    until_out "画面キャプチャを保存できません"
    stop_viewer 120
    echo "status $? ms $STOP_MS" ;;
  full-log)  # the log is at the size limit: its lines go to standard error
    head -c 4096 /dev/zero | tr '\0' '#' > log.txt
    ( ulimit -f 4; trap '' XFSZ; exec "$viewer" ) > >(cat >out.txt) 2>&1 &
    pid=$!
    until_out "show loaded"
    stop_viewer 120
    echo "status $? ms $STOP_MS" ;;
  lost-at-end)  # the device is lost in the teardown's wait for the GPU
    start_viewer env "$xwin" "$dir" VYN_TEST_QUIT_WAITS_FOR_GPU=1 \
      VYN_TEST_GPU_WAIT=device_lost:idle@1 "$viewer-hooked"
    wait_log "show loaded" 120 || echo "never loaded"
    warm_up
    stop_viewer 120
    echo "status $? ms $STOP_MS" ;;
esac
SH
# run MODE [DIR]: sets OUT, STATUS and MS (empty when the session printed none).
run() {
  DIR=${2:-$d}
  OUT=$(xvfb -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$DIR" "$HERE" "$1" 2>&1)
  read -r _ STATUS _ MS <<<"$(printf '%s\n' "$OUT" | grep '^status ' | tail -1)"
}
# check WHAT STATUSES: the viewer ended by itself (not killed by the session's guard) with a
# status among STATUSES (a|b).
check() {
  if [[ "${STATUS:-}" =~ ^($2)$ ]] && [ -n "${MS:-}" ]; then
    pass "$1: status $STATUS, ended in ${MS} ms"
  else
    fail "$1: status ${STATUS:-none} after ${MS:-?} ms, expected $2 ($OUT)"
  fi
}
lacks_log() {  # DIR WHAT TEXT
  grep -qF -- "$3" "$1/log.txt" && fail "$2: log has '$3': $(cat "$1/log.txt")" || pass "$2: no '$3'"
}
session_said() {  # WHAT TEXT
  printf '%s' "$OUT" | grep -qF -- "$2" && pass "$1: $2" || fail "$1: not '$2' ($OUT)"
}

# A process stopped (Ctrl-Z, a debugger) for longer than the GPU's limit is no GPU failure.
run stop-cont
session_said "stopped for 12 s" "alive after the stop"
session_said "stopped for 12 s" "drew after the stop"
check "stopped for 12 s, then TERM" 0
lacks_log "$d" "stopped for 12 s" "not completed"
expect_end "$d" "stopped for 12 s"

# The watchdog: a quit that does not end is ended 2.5 s later (the grace users get, in every
# build), with a warning in the log and on standard error; the quit was asked for, so the
# status is 0.
# The time is read from the log's times (the quit as the viewer saw it, the warning); the
# process's end, seen from outside on a loaded machine, only has to come.
grace=2500
if has_test_hooks; then
  run stall
  check "a stuck quit" 0
  expect_log "$d" "a stuck quit" "[warning] the viewer did not end within $grace ms of the quit"
  grep -qF "警告: the viewer did not end within $grace ms of the quit" "$d/out.txt" &&
    pass "a stuck quit: the warning on stderr" || fail "a stuck quit: stderr lacks the warning: $(cat "$d/out.txt")"
  ms_between() {  # FILE FIRST SECOND: milliseconds between the log lines holding them
    python3 - "$@" <<'PY'
import datetime, sys
path, first, second = sys.argv[1:]
def when(text):
    for line in open(path, encoding="utf-8"):
        if text in line:
            return datetime.datetime.strptime(line[1:24], "%Y-%m-%d %H:%M:%S.%f")
    sys.exit("no line with " + text)
print(int((when(second) - when(first)).total_seconds() * 1000))
PY
  }
  # Not before the grace; and the users' grace, not the tests' 10 s (the watchdog's own wake-up
  # may come late on a loaded machine: twice the grace is no speed promise).
  gap=$(ms_between "$d/log.txt" "[debug] quit requested" "did not end within")
  [ -n "$gap" ] && [ "$gap" -ge $((grace - 100)) ] && [ "$gap" -lt $((grace * 2)) ] &&
    pass "a stuck quit: ended ${gap} ms after the quit" ||
    fail "a stuck quit: ended ${gap:-?} ms after the quit: $(cat "$d/log.txt")"

  # The watchdog writes its line without the log's lock: it ends a quit whose thread holds the
  # log (stuck in the middle of a line) all the same.
  run stall-log
  check "a stuck quit holding the log" 0
  grep -qF "VYN_TEST_STALL_AT_QUIT: holding the log" "$d/out.txt" &&
    pass "a stuck quit holding the log: the log was held" ||
    fail "a stuck quit holding the log: the stall never began: $(cat "$d/out.txt")"
  expect_log "$d" "a stuck quit holding the log" "[warning] the viewer did not end within 10000 ms of the quit"
  grep -qF "警告: the viewer did not end within 10000 ms of the quit" "$d/out.txt" &&
    pass "a stuck quit holding the log: the warning on stderr" ||
    fail "a stuck quit holding the log: stderr lacks the warning: $(cat "$d/out.txt")"

  # The watchdog counts the time the process could run: stopped for 12 s during the grace, it
  # ends the quit only after the stop (the log's times from the quit to its warning).
  run stall-stop
  check "a stuck quit stopped for 12 s" 0
  stopped_gap=$(python3 - "$d/log.txt" <<'PY'
import datetime, sys
times = {}
for line in open(sys.argv[1], encoding="utf-8"):
    for key in ("[debug] quit requested", "did not end within"):
        if key in line and key not in times:
            times[key] = datetime.datetime.strptime(line[1:24], "%Y-%m-%d %H:%M:%S.%f")
if len(times) == 2:
    print(int((times["did not end within"] - times["[debug] quit requested"]).total_seconds() * 1000))
PY
  )
  [ -n "$stopped_gap" ] && [ "$stopped_gap" -ge 12000 ] &&
    pass "a stuck quit stopped for 12 s: ended ${stopped_gap} ms after the quit" ||
    fail "a stuck quit stopped for 12 s: ended ${stopped_gap:-?} ms after the quit: $(cat "$d/log.txt")"

  # A device lost while the teardown waits for the GPU is one reported failure, in the log.
  run lost-at-end
  check "device lost at the end" 1
  expect_log "$d" "device lost at the end" "GPU device lost (VK_ERROR_DEVICE_LOST)"
else
  skip "the stuck quits and the device lost at the end: no viewer with the tests' hooks"
fi

# A TERM early in start-up ends the viewer with status 0, though its first Select would loop
# until a quit stops it (or its time limit ends the viewer with status 1).
startup=$(new_demo startup)
printf 'function Next() end\nfunction Prev() end\nfunction Select() while true do end end\n' \
  > "$startup/selector.lua"
run term-startup "$startup"
check "TERM during start-up" 0
lacks_log "$startup" "TERM during start-up" "one call ran longer than"

# selector.lua as a FIFO: refused at once, never opened for reading.
fifo=$(new_demo fifo)
rm "$fifo/selector.lua"
mkfifo "$fifo/selector.lua"
run fifo "$fifo"
check "selector.lua a FIFO" 1
expect_log "$fifo" "selector.lua a FIFO" "not a regular file"

# A finalizer that loops is out of the script's stop's reach: the close still ends the viewer.
gc=$(new_demo gc)
cat > "$gc/selector.lua" <<'LUA'
local function Trap()
  setmetatable({}, {__gc = function()
    io.open("in_gc", "w"):close()
    while true do end
  end})
end
function Next() end
function Prev() end
function Select()
  Trap()
  collectgarbage()
  return nil
end
LUA
run gc-close "$gc"
check "window closed while a finalizer loops" 0
expect_log "$gc" "finalizer" "selector.lua did not stop at the quit"

# A window destroyed from outside during start-up is a quit, not a failure.
for i in $(seq 20); do
  run destroy-startup
  check "window destroyed during start-up ($i)" 0
  lacks_log "$d" "window destroyed during start-up ($i)" "[critical]"
  lacks_log "$d" "window destroyed during start-up ($i)" "[error]"
  lacks_log "$d" "window destroyed during start-up ($i)" "watchdog"
  lacks_log "$d" "window destroyed during start-up ($i)" "GPUの初期化に失敗しました"
done

# A capture that cannot be written leaves nothing behind and says so on standard error.
run full-disk
check "capture on a full disk" 0
grep -q "画面キャプチャを保存できません" "$d/out.txt" && pass "full disk: the failure on stderr" ||
  fail "full disk: stderr lacks the failure: $(cat "$d/out.txt")"
[ -e "$d/capturedImage.dds" ] && fail "full disk: a cut capture is there ($(stat -c %s "$d/capturedImage.dds") bytes)" ||
  pass "full disk: no capture file"
[ -e "$d/capturedImage.dds.partial" ] && fail "full disk: the partial file stayed" || pass "full disk: no partial file"

# A log that cannot be written: its lines reach standard error.
run full-log
check "log at its size limit" 0
grep -q "log.txt cannot be written" "$d/out.txt" && grep -q "\[info\] show loaded" "$d/out.txt" &&
  pass "full log: its lines on stderr" || fail "full log: stderr lacks the log's lines: $(cat "$d/out.txt")"

finish
