#!/usr/bin/env bash
# Every script is bounded and every ending said: a selector that spends its time in native
# calls (os.execute) is stopped by its time limit, one that keeps allocating by its memory
# limit, one that asks for os.exit by a script error; the processes it started end with the
# quit; a viewer stopped (SIGSTOP) for 12 s in the middle of a call into the script is not
# charged for the stop.
source "$(dirname "$0")/common.bash"

cat > "$WORK/session.sh" <<'SH'
set -u
source "$5/session.bash"
viewer=$1 xwin=$2 dir=$3 mode=$4
cd "$dir"
rm -f log.txt out.txt child.pid left.pid busy go
# until_file FILE: waits (bounded) until FILE exists or the viewer has ended.
until_file() {
  for _ in $(seq 1200); do
    [ -e "$1" ] && return 0
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
case $mode in
  ends)  # the viewer ends by itself
    "$viewer" -d >out.txt 2>&1 & pid=$!
    end_viewer 120
    echo "status $?" ;;
  term-child)  # TERM while os.execute waits for its command
    start_viewer "$viewer" "$xwin" "$dir" -d
    until_file child.pid || echo "the command never started"
    kill -TERM $pid
    end_viewer 60
    echo "status $?" ;;
  stop-in-call)  # stopped for 12 s while Select runs, then continued
    start_viewer "$viewer" "$xwin" "$dir" -d
    until_file busy || echo "Select never ran"
    kill -STOP $pid
    sleep 12
    kill -CONT $pid
    touch go
    wait_log "show loaded" 120
    stop_viewer 30
    echo "status $?" ;;
esac
SH
session() {  # DIR MODE: sets OUT and STATUS
  OUT=$(xvfb -- bash "$WORK/session.sh" "$VIEWER" "$BIN/xwin" "$1" "$2" "$HERE" 2>&1)
  STATUS=$(printf '%s\n' "$OUT" | sed -n 's/^status //p' | tail -1)
}
expect_status() {  # WHAT STATUS
  [ "$STATUS" = "$2" ] && pass "$1: status $2" || fail "$1: status ${STATUS:-none}, expected $2 ($OUT)"
}
expect_stderr() {  # DIR WHAT TEXT
  grep -qF -- "$3" "$1/out.txt" && pass "$2: stderr has '$3'" ||
    fail "$2: stderr lacks '$3': $(cat "$1/out.txt")"
}

# A script that ends with a failure, however it spends its time; each says why in the log and
# on standard error. case | Select's body | the reason
while IFS='|' read -r what body reason; do
  d=$(new_demo "limits")
  printf 'function Next() end\nfunction Prev() end\nfunction Select()\n%s\nend\n' "$body" \
    > "$d/selector.lua"
  session "$d" ends
  expect_status "$what" 1
  expect_log "$d" "$what" "[critical] Selectの呼び出しに失敗しました。"
  expect_log "$d" "$what" "$reason"
  expect_stderr "$d" "$what" "$reason"
done <<'CASES'
native calls|while true do os.execute("sleep 0.02") end|selector.lua stopped: one call ran longer than 5000 ms
os.exit|os.exit(3)|os.exit is not available to selector.lua
allocations|local t, i, s = {}, 0, string.rep("x", 4000) while true do i = i + 1 t[i] = string.rep(s, 1000) .. i end|selector.lua stopped: it needed more than 64 MB
CASES

# The commands the script started end with the quit: the one os.execute waits for, and one
# it left running in the background.
d=$(new_demo children)
cat > "$d/selector.lua" <<'LUA'
function Next() end
function Prev() end
function Select()
  os.execute("sleep 100 & echo $! > left.pid")
  os.execute("sleep 100 & echo $! > child.pid; wait")
end
LUA
session "$d" term-child
expect_status "children at the quit" 0
expect_log "$d" "children at the quit" "[info] selector.lua stopped: the viewer is closing"
for f in left.pid child.pid; do
  child=$(cat "$d/$f" 2>/dev/null)
  if [ -z "$child" ]; then
    fail "children at the quit: no $f ($OUT)"
  elif state=$(ps -o stat= -p "$child") && [[ "$state" != Z* ]]; then  # a zombie has ended
    fail "children at the quit: the command of $f is still running"
    kill "$child"
  else
    pass "children at the quit: the command of $f ended"
  fi
done

# Stopped for 12 s inside Select (which waits in the script for the test's go-ahead): the
# stop is not the script's time, nor the wait's of the call.
d=$(new_demo stopped)
cat > "$d/selector.lua" <<'LUA'
function Next() end
function Prev() end
function Select()
  local marker = io.open("busy", "w")
  if marker then
    marker:close()
    while not io.open("go") do end
  end
  return {hg_settings = {{hg_number = 0, position = {0, 0, 0}, hg_costume = COSTUME["uniform"],
                          motion_file = "no-such-motion.cat"}}}
end
LUA
session "$d" stop-in-call
expect_status "stopped in a call" 0
expect_log "$d" "stopped in a call" "show loaded"
lacks=("one call ran longer" "did not end")
for text in "${lacks[@]}"; do
  grep -qF -- "$text" "$d/log.txt" && fail "stopped in a call: log has '$text': $(cat "$d/log.txt")" ||
    pass "stopped in a call: no '$text'"
done

finish
