# Runs of the viewer under Xvfb that end once it has got somewhere. Needs common.bash.
#   run_until_capture DIR FRAME [ARGS...]: until it has saved its capture of frame FRAME;
#   run_until_log DIR PATTERN [ARGS...]: until its log.txt has a line matching PATTERN (grep -E).
# Either also stops when the viewer ends by itself; the viewer is then closed with TERM (KILL
# after 30 s). Both set RC (the viewer's own status) and OUT (its output and the session's).
run_until_capture() {
  local dir=$1 frame=$2
  shift 2
  rm -f "$dir/capturedImage.dds"
  VYN_CAPTURE_FRAME=$frame run_until "$dir" capture "" "$@"
}

run_until_log() {
  local dir=$1 pattern=$2
  shift 2
  run_until "$dir" log "$pattern" "$@"
}

# run_until DIR capture|log PATTERN [ARGS...]
run_until() {
  local dir=$1 kind=$2 pattern=$3
  shift 3
  cat > "$WORK/run_until.sh" <<'SH'
dir=$1 viewer=$2 kind=$3 pattern=$4 status=$5
source "$6/session.bash"
shift 6
cd "$dir"
# timeout's own KILL comes 30 s after the TERM below (which timeout passes on), not sooner.
timeout -k 30 180 "$viewer" "$@" & pid=$!
reached() {
  if [ "$kind" = capture ]; then [ -s capturedImage.dds ]; else grep -qE -- "$pattern" log.txt 2>/dev/null; fi
}
# A loaded machine, or one running the sanitizers, may take long to draw its first frames.
end=$(until_ms 150)
while before "$end"; do
  reached && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
kill -TERM $pid 2>/dev/null
# Bounded: a viewer that does not end within 30 s of TERM is killed (by timeout; the KILL
# below is for a timeout that is itself stuck). How fast it ends is demo_runs' and
# viewer_ends' to judge; here a sanitized viewer on a crowded machine may take several
# seconds.
end=$(until_ms 40)
while before "$end"; do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -KILL $pid 2>/dev/null
wait $pid
rc=$?
echo $rc > "$status"
exit $rc
SH
  rm -f "$dir/log.txt" "$WORK/viewer_status"
  OUT=$(xvfb -- bash "$WORK/run_until.sh" "$dir" "$VIEWER" "$kind" "$pattern" \
        "$WORK/viewer_status" "$HERE" "$@" 2>&1)
  RC=$?
  # The viewer's own status, whatever the session script did after it.
  [ -f "$WORK/viewer_status" ] && RC=$(cat "$WORK/viewer_status")
}
