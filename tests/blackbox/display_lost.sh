#!/usr/bin/env bash
# The display's server goes away under a running viewer: it ends with status 1 and says so in
# the log and in one line on standard error.
source "$(dirname "$0")/common.bash"

d=$(new_demo display_lost)
no_girls "$d"
server_dir=$WORK/server
mkdir -p "$server_dir"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 800x600x24 3>"$server_dir/display" \
  >"$server_dir/log" 2>&1 &
server=$!
display=
for _ in $(seq 600); do
  display=$(cat "$server_dir/display" 2>/dev/null)
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { fail "Xvfb did not start: $(cat "$server_dir/log")"; finish; }

cd "$d"
DISPLAY=:$display "$VIEWER" -d >out.txt 2>&1 &
pid=$!
for _ in $(seq 1200); do
  grep -qF "show loaded" log.txt 2>/dev/null && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
grep -qF "show loaded" log.txt || fail "the show never loaded: $(cat out.txt)"
kill -KILL $server
wait $server 2>/dev/null
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  fail "the viewer still runs 60 s after its display went away"
  kill -KILL $pid
fi
wait $pid
RC=$?
OUT=$(cat out.txt)
expect_rc 1 "display lost"
expect_log "$d" "display lost" "[critical] the connection to the display was lost"
expect_out "display lost" "エラー: the connection to the display was lost"
finish
