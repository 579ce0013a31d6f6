# Helpers for the scripts that drive the viewer's window inside an Xvfb session; each such
# script sources this file. They set `pid`.
# start_viewer VIEWER XWIN DIR [ARGS...]: starts the viewer in DIR and waits for its window.
start_viewer() {
  local viewer=$1 xwin=$2 dir=$3
  shift 3
  cd "$dir"
  "$viewer" "$@" >"$dir/out.txt" 2>&1 & pid=$!
  if ! "$xwin" wait "VYN Model Viewer" 120 >/dev/null; then echo "no window"; kill -9 $pid; exit 3; fi
}

# wait_log TEXT SECONDS: waits until the viewer's log.txt (in the current folder) holds TEXT;
# fails after SECONDS.
wait_log() {
  for _ in $(seq $(($2 * 10))); do grep -qF -- "$1" log.txt 2>/dev/null && return 0; sleep 0.1; done
  echo "log.txt lacks '$1' after $2 s"
  return 1
}

# end_viewer SECONDS: waits that long for the viewer to end, then returns its status.
end_viewer() {
  for _ in $(seq $(($1 * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { echo "still running $1 s later"; kill -9 $pid; exit 4; }
  wait $pid
}

# capture NAME: the capture key, then the saved picture kept as NAME.dds. The key is
# pressed again each second without a picture: the first frames may still be on their way.
capture() {
  rm -f capturedImage.dds
  for _ in $(seq 60); do
    xdotool key F12
    for _ in $(seq 20); do [ -s capturedImage.dds ] && break 2; sleep 0.05; done
  done
  sleep 0.3  # a press held over several frames saves again; let the last one finish
  mv capturedImage.dds "$1.dds" 2>/dev/null || echo "no capture for $1"
}

# stop_viewer SECONDS: sends TERM and waits that long for the viewer to end (then KILL);
# sets STOP_MS (how long it took) and returns the viewer's status (137 when killed).
stop_viewer() {
  local t0 status
  t0=$(date +%s%N)
  kill -TERM $pid 2>/dev/null
  for _ in $(seq $(($1 * 20))); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  STOP_MS=$((($(date +%s%N) - t0) / 1000000))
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
  local t0=$(date +%s%N)
  for _ in $(seq $(($1 * 20))); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  local ms=$((($(date +%s%N) - t0) / 1000000))
  kill -KILL $pid 2>/dev/null
  wait $pid
  echo "status $? ms $ms"
}
