#!/usr/bin/env bash
# The viewer always ends: a lost GPU device and a frame the GPU never completes are one
# reported failure each (a log line, status 1, no further wait), and so is a window that
# never gives an image to draw into; TERM and the window's close end it, by itself and as
# asked, while a frame is stuck on the GPU, while a costume file is a FIFO, and when the window is
# destroyed from outside during the first load.
# The GPU failures are forced through VYN_TEST_GPU_WAIT (vyn-viewer-hooked, the viewer with
# the failure tests' hooks).
source "$(dirname "$0")/common.bash"

d=$(new_demo viewer_ends)
edit_json "$d/setting.json" "j['window']['window_x'] = 480; j['window']['window_y'] = 270"

# session MODE FORCED: one run of the viewer in $d under Xvfb; prints "status S ms M" where
# M is how long it took to end after the step the mode is about.
cat > "$WORK/session.sh" <<'SH'
set -u
source "$4/session.bash"
viewer=$1-hooked xwin=$2 dir=$3 mode=$5
export VYN_TEST_GPU_WAIT=$6
forced() {  # waits until the forced result has begun
  for _ in $(seq 600); do grep -q "VYN_TEST_GPU_WAIT: forced" out.txt && return 0; sleep 0.1; done
  return 1
}
cd "$dir"
rm -f log.txt
case $mode in
  startup)  # the device is lost at start-up, before the window shows
    "$viewer" >out.txt 2>&1 & pid=$!
    ends_within 120 ;;
  frame)  # lost or stuck while the stage is drawn: the viewer ends by itself
    start_viewer "$viewer" "$xwin" "$dir"
    forced || echo "never forced"
    ends_within 90 ;;
  term-stuck)  # TERM while a frame is stuck on the GPU
    start_viewer "$viewer" "$xwin" "$dir"
    forced || echo "never forced"
    sleep 1.5
    stop_viewer 120
    echo "status $? ms $STOP_MS" ;;
  close-stuck)  # the window closed while a frame is stuck on the GPU
    start_viewer "$viewer" "$xwin" "$dir"
    forced || echo "never forced"
    sleep 1.5
    "$xwin" close "VYN Model Viewer"
    ends_within 120 ;;
  term-loaded)  # TERM once the first show is up
    start_viewer "$viewer" "$xwin" "$dir"
    wait_log "show loaded" 60 || echo "never loaded"
    stop_viewer 120
    echo "status $? ms $STOP_MS" ;;
  destroy)  # the window destroyed from outside while the first show loads
    start_viewer "$viewer" "$xwin" "$dir"
    xdotool search --name "VYN Model Viewer" windowclose 2>/dev/null
    ends_within 120 ;;
esac
SH
# run MODE FORCED: sets STATUS and MS (empty when the session printed none).
run() {
  OUT=$(xvfb "-screen 0 1024x768x24" -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$d" \
        "$HERE" "$1" "$2" 2>&1)
  read -r _ STATUS _ MS <<<"$(printf '%s\n' "$OUT" | grep '^status ' | tail -1)"
}
# check WHAT STATUS QUIET_MS [LOG_TEXT]: the viewer ended by itself (not killed by the
# session's guard of 120 s) with STATUS, and its log shows the path it took. QUIET_MS, the
# end's time on a quiet machine, is said beside the time taken: no bound (a loaded machine
# takes longer, which is no fault).
check() {
  if [ "${STATUS:-}" = "$2" ] && [ -n "${MS:-}" ]; then
    pass "$1: status $2, ended in ${MS} ms (about $3 ms or less on a quiet machine)"
  else
    fail "$1: status ${STATUS:-none} after ${MS:-?} ms, expected $2 ($OUT)"
  fi
  [ -n "${4:-}" ] && expect_log "$d" "$1" "$4"
}

run startup device_lost:upload@1
check "device lost at start-up" 1 20000 "GPU device lost (VK_ERROR_DEVICE_LOST)"
run frame device_lost:frame@20
check "device lost while drawing" 1 5000 "GPU device lost (VK_ERROR_DEVICE_LOST)"
run startup device_lost:upload@4
check "device lost during a texture upload" 1 20000 "GPU device lost (VK_ERROR_DEVICE_LOST)"
grep -qF "texture initialisation failed" "$d/log.txt" && fail "the loss was taken for a bad texture"
# (lavapipe, a device on the processors, is given 60 s for a frame: its first frames on a
# loaded machine may take more than the 10 s of a GPU)
run frame timeout:frame@20
check "a frame the GPU never completes" 1 75000 "GPU frame not completed in 60 s"
# The window's presentation engine never gives an image to draw into: bounded like a frame.
run frame timeout:acquire@20
check "a window that never gives an image" 1 75000 "the window gave no image to draw into in 60 s"
run term-stuck timeout:acquire@20
check "TERM while the window gives no image" 0 5000 "quit while the GPU was still busy"
run term-stuck timeout:frame@20
check "TERM while a frame is stuck" 0 5000 "quit while the GPU was still busy"
run close-stuck timeout:frame@20
check "window closed while a frame is stuck" 0 5000 "quit while the GPU was still busy"
# A GPU that never completes the teardown's wait: the quit ends as asked, but the failure is
# said, as a warning in the log and on standard error (the wait's own, or the watchdog's when
# the teardown reached the wait late).
run term-loaded timeout:idle@1
check "a teardown the GPU never completes" 0 8000
said='quit while the GPU was still busy|the viewer did not end within [0-9]+ ms of the quit'
grep -qE "\[warning\] ($said)" "$d/log.txt" && pass "a teardown the GPU never completes: a warning" ||
  fail "a teardown the GPU never completes: no warning in the log: $(cat "$d/log.txt")"
grep -qE "^警告: ($said)" "$d/out.txt" &&
  pass "a teardown the GPU never completes: said on stderr" ||
  fail "a teardown the GPU never completes: stderr lacks it: $(cat "$d/out.txt")"

# A costume file that is a FIFO: nobody writes to it, so opening it would block the loader.
fifo=$(new_demo fifo)
rm "$fifo/GAMEDATA/VORL/cos/uni01.cos"
mkfifo "$fifo/GAMEDATA/VORL/cos/uni01.cos"
d_saved=$d d=$fifo
run term-loaded ""
check "TERM with a FIFO for a costume file" 0 5000 "show loaded"
d=$d_saved

# Xlib's default handler would end the process with exit() under the loader thread.
for i in 1 2 3; do
  run destroy ""
  check "window destroyed during the first load ($i)" 0 5000
  grep -qF "the watchdog ends it" "$d/log.txt" &&
    fail "window destroyed during the first load ($i): the watchdog ended it: $(cat "$d/log.txt")"
done
finish
