# run_until_capture DIR FRAME [ARGS...]: runs the viewer in DIR under Xvfb until it has saved
# its capture of frame FRAME (or ended), then closes it; sets RC (the viewer's status) and
# OUT. Needs common.bash.
run_until_capture() {
  local dir=$1 frame=$2
  shift 2
  cat > "$WORK/until_capture.sh" <<'SH'
dir=$1 viewer=$2 frame=$3 status=$4
shift 4
cd "$dir"
VYN_CAPTURE_FRAME=$frame timeout -k 5 180 "$viewer" "$@" & pid=$!
# A loaded machine, or one running the sanitizers, may take long to draw its first frames.
for _ in $(seq 1500); do
  [ -s capturedImage.dds ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
kill -TERM $pid 2>/dev/null
# Bounded: a viewer that does not end within 10 s of TERM is killed.
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -KILL $pid 2>/dev/null
wait $pid
rc=$?
echo $rc > "$status"
exit $rc
SH
  rm -f "$dir/log.txt" "$dir/capturedImage.dds" "$WORK/viewer_status"
  OUT=$(xvfb -- bash "$WORK/until_capture.sh" "$dir" "$VIEWER" \
        "$frame" "$WORK/viewer_status" "$@" 2>&1)
  RC=$?
  # The viewer's own status, whatever the session script did after it.
  [ -f "$WORK/viewer_status" ] && RC=$(cat "$WORK/viewer_status")
}
