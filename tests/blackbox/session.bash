# Helpers for the scripts that drive the viewer's window inside an Xvfb session; each such
# script sources this file. They set `pid`.
# start_viewer VIEWER XWIN DIR [ARGS...]: starts the viewer in DIR and waits for its window.
start_viewer() {
  local viewer=$1 xwin=$2 dir=$3
  shift 3
  cd "$dir"
  "$viewer" "$@" >"$dir/out.txt" 2>&1 & pid=$!
  if ! "$xwin" wait "VYN Model Viewer" 20 >/dev/null; then echo "no window"; kill -9 $pid; exit 3; fi
}

# end_viewer SECONDS: waits that long for the viewer to end, then returns its status.
end_viewer() {
  for _ in $(seq $(($1 * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { echo "still running $1 s later"; kill -9 $pid; exit 4; }
  wait $pid
}
