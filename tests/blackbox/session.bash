# Helpers for the scripts that drive the viewer's window inside an Xvfb session; each such
# script sources this file. They set `pid`.
# Every wait below is bounded in wall time (a hang guard, never a promise of speed) and ends
# by the test's deadline (VYN_TEST_DEADLINE, seconds since the epoch, set by common.bash) at
# the latest: a test whose every run meets its guards still ends, failing, inside ctest's
# limit.

# now_ms: the wall clock in milliseconds.
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
# until_ms SECONDS: the time (now_ms) at which a wait of SECONDS from now ends.
until_ms() {
  local end=$(($(now_ms) + $1 * 1000))
  [ -n "${VYN_TEST_DEADLINE:-}" ] && [ $((VYN_TEST_DEADLINE * 1000)) -lt "$end" ] &&
    end=$((VYN_TEST_DEADLINE * 1000))
  echo "$end"
}
# before END: true while now_ms is before END.
before() { [ "$(now_ms)" -lt "$1" ]; }
# seconds_left SECONDS: SECONDS, or what is left of the test's time when that is less (>= 1).
seconds_left() {
  local left=$((($(until_ms "$1") - $(now_ms)) / 1000))
  echo $((left < 1 ? 1 : left))
}
# start_viewer VIEWER XWIN DIR [ARGS...]: starts the viewer in DIR and waits for its window.
start_viewer() {
  local viewer=$1 xwin=$2 dir=$3
  shift 3
  cd "$dir"
  "$viewer" "$@" >"$dir/out.txt" 2>&1 & pid=$!
  if ! "$xwin" wait "VYN Model Viewer" "$(seconds_left 120)" >/dev/null; then echo "no window"; kill -9 $pid; exit 3; fi
}

# wait_log TEXT SECONDS: waits until the viewer's log.txt (in the current folder) holds TEXT;
# fails after SECONDS.
wait_log() {
  local end
  end=$(until_ms "$2")
  while before "$end"; do grep -qF -- "$1" log.txt 2>/dev/null && return 0; sleep 0.1; done
  echo "log.txt lacks '$1' after $2 s"
  return 1
}

# end_viewer SECONDS: waits that long for the viewer to end, then returns its status.
end_viewer() {
  local end
  end=$(until_ms "$1")
  while before "$end"; do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { echo "still running $1 s later"; kill -9 $pid; exit 4; }
  wait $pid
}

# capture NAME: the capture key, then the saved picture kept as NAME.dds. The key is
# pressed again each second without a picture: the first frames may still be on their way.
capture() {
  local end
  end=$(until_ms 60)
  rm -f capturedImage.dds
  while before "$end"; do
    xdotool key F12
    for _ in $(seq 20); do [ -s capturedImage.dds ] && break 2; sleep 0.05; done
  done
  sleep 0.3  # a press held over several frames saves again; let the last one finish
  mv capturedImage.dds "$1.dds" 2>/dev/null || echo "no capture for $1"
}

# stop_viewer SECONDS: sends TERM and waits that long for the viewer to end (then KILL);
# sets STOP_MS (how long it took) and returns the viewer's status (137 when killed).
stop_viewer() {
  local t0 status end
  t0=$(now_ms)
  end=$(until_ms "$1")
  kill -TERM $pid 2>/dev/null
  while before "$end"; do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  STOP_MS=$(($(now_ms) - t0))
  kill -KILL $pid 2>/dev/null
  wait $pid
  status=$?
  return $status
}

# frames N: returns once the viewer has drawn N more frames (each capture takes one), so a
# key held over it is seen however slowly the frames come.
frames() {
  for _ in $(seq "$1"); do capture .frame; done
  rm -f .frame.dds
}

# ends_within SECONDS: waits that long for the viewer to end by itself (then KILL); prints
# "status S ms M": its status and how long it took from the call.
ends_within() {
  local t0 end
  t0=$(now_ms)
  end=$(until_ms "$1")
  while before "$end"; do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  local ms=$(($(now_ms) - t0))
  kill -KILL $pid 2>/dev/null
  wait $pid
  echo "status $? ms $ms"
}
