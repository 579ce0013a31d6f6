#!/usr/bin/env bash
# The layer check reads the CMake links: an include of a library that the file's target does
# not link fails it, in src/ and in the tests, even where the old one-line order let it pass.
source "$(dirname "$0")/common.bash"
SRC=${VYN_SOURCE_DIR:?}

# copy_tree DIR: the sources and build files the check reads, in a scratch folder.
copy_tree() {
  mkdir -p "$1"
  cp -r "$SRC/src" "$SRC/tests" "$SRC/tools" "$SRC/bench" "$SRC/fuzz" "$1"/
}

t=$WORK/clean
copy_tree "$t"
if out=$(python3 "$SRC/scripts/check-layers" "$t" 2>&1); then pass "clean tree: $out"; else fail "clean tree fails: $out"; fi

# case FILE INCLUDE EXPECTED: FILE (below the tree) includes INCLUDE; the check must fail naming it.
case_fails() {
  local t=$WORK/case$((++n))
  copy_tree "$t"
  printf '#include "%s"\n' "$2" > "$t/$1"
  if out=$(python3 "$SRC/scripts/check-layers" "$t" 2>&1); then
    fail "$1 including $2 passes the check"
  elif printf '%s' "$out" | grep -qF -- "$1:1: $3"; then
    pass "$1 including $2 is refused"
  else
    fail "$1 including $2: unexpected report: $out"
  fi
}
n=0
case_fails src/physics/bad_render.cpp render/renderer.h 'src/physics includes "render/renderer.h" of render'
case_fails src/physics/bad_showdata.cpp showdata/thread_pool.h 'src/physics includes "showdata/thread_pool.h" of showdata'
case_fails src/showdata/bad_render.cpp render/renderer.h 'src/showdata includes "render/renderer.h" of render'
case_fails tests/gamedata/bad_app_test.cpp app/application.h 'tests/gamedata includes "app/application.h" of app'
case_fails src/render/gfx/bad_platform.cpp platform/log.h 'src/render/gfx includes "platform/log.h" of platform'

[ "$FAILS" -eq 0 ] || exit 1
