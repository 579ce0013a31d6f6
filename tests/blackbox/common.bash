# Shared helpers of the black-box tests; each test is `bash NAME.sh BIN_DIR`.
set -u
BIN=$(cd "${1:?bin dir}" && pwd)
VIEWER=$BIN/vyn-viewer
# The same viewer with the tests' hooks (test-only switches VYN_TEST_*), built beside it.
HOOKED=$BIN/vyn-viewer-hooked
# This folder, for the helpers the window sessions source.
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FAILS=0
SKIPS=0
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The test's deadline, by which every wait of session.bash ends (VYN_TEST_BUDGET_S: set
# below ctest's own limit for the test).
[ -n "${VYN_TEST_BUDGET_S:-}" ] && export VYN_TEST_DEADLINE=$(($(date +%s) + VYN_TEST_BUDGET_S))
export VYN_NO_MESSAGE_BOX=1
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$WORK/xdg}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# xvfb [SERVER-ARGS] -- COMMAND [ARGS...]: COMMAND on an Xvfb display of its own (by
# default 1024x768x24); returns COMMAND's status.
xvfb() { "$HERE/../tools/with-xvfb" "$@"; }

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }
# skip WHAT: a case that cannot run with this build; the script then ends as skipped (77),
# which ctest shows as such, never as a pass.
skip() { echo "SKIPPED: $*"; SKIPS=$((SKIPS + 1)); }
# has_test_hooks: the viewer with the tests' hooks was built.
has_test_hooks() { [ -x "$HOOKED" ]; }

# new_demo NAME: a fresh demo working directory; prints its path.
new_demo() {
  local d=$WORK/$1
  rm -rf "$d"
  "$BIN/demodata" "$d" || { echo "demodata failed" >&2; exit 1; }
  echo "$d"
}

# no_girls DIR: a selector.lua whose shows put nobody on the stage (its one girl's motion
# file is missing), for the tests of the window and its events, which want frames that
# cost little and show only the stage.
no_girls() {
  cat > "$1/selector.lua" <<'LUA'
function Next() end
function Prev() end
function Select()
  return {hg_settings = {{hg_number = 0, position = {0, 0, 0}, hg_costume = COSTUME["uniform"],
                          motion_file = "no-such-motion.cat"}}}
end
LUA
}

# edit_json FILE PYTHON-EXPR: applies an edit to the JSON document `j` and writes it back.
edit_json() {
  python3 - "$1" "$2" <<'PY'
import json, sys
path, expr = sys.argv[1], sys.argv[2]
j = json.load(open(path, encoding="utf-8"))
exec(expr)
open(path, "w", encoding="utf-8").write(json.dumps(j, ensure_ascii=False, indent=1))
PY
}

# run_headless DIR ARGS...: runs the viewer in DIR without a display; sets RC, OUT (stderr+stdout).
run_headless() {
  local dir=$1; shift
  OUT=$(cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$VIEWER" "$@" 2>&1)
  RC=$?
}

expect_rc() { [ "$RC" = "$1" ] && pass "$2: status $1" || fail "$2: status $RC, expected $1 ($OUT)"; }
# expect_end DIR WHAT: the viewer's log shows the whole teardown ("end application"). A quit
# that meets a frame still on the GPU after four fifths of the quit's grace (users: 2 s) ends
# the viewer at once without it: the cases whose quit may meet such a frame run the hooked
# viewer with VYN_TEST_QUIT_WAITS_FOR_GPU=1.
expect_end() {
  grep -qF '[debug] end application' "$1/log.txt" &&
    pass "$2: clean end" || fail "$2: no whole teardown in the log: $(cat "$1/log.txt")"
}
expect_log() { grep -qF -- "$3" "$1/log.txt" && pass "$2: log has '$3'" || fail "$2: log lacks '$3': $(cat "$1/log.txt")"; }
expect_out() { printf '%s' "$OUT" | grep -qF -- "$2" && pass "$1: output has '$2'" || fail "$1: output lacks '$2': $OUT"; }

finish() {
  [ "$FAILS" -eq 0 ] || { echo "$FAILS failed"; exit 1; }
  [ "$SKIPS" -eq 0 ] || { echo "$SKIPS skipped, the rest passed"; exit 77; }
  echo "all passed"; exit 0
}
