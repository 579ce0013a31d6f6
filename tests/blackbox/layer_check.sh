#!/usr/bin/env bash
# The layer check: each way round the layer order, planted in a copy of the tree, fails it and
# is named in its report; the clean tree passes. Then the build itself: a file of a lower
# layer that includes a higher layer's header does not compile with its library's flags.
source "$(dirname "$0")/common.bash"
SRC=${VYN_SOURCE_DIR:?}
CHECK=$SRC/scripts/check-layers

# copy_tree DIR: the sources and build files the check reads, in a scratch folder.
copy_tree() {
  mkdir -p "$1"
  cp -r "$SRC/cmake" "$SRC/src" "$SRC/tests" "$SRC/tools" "$SRC/bench" "$SRC/fuzz" "$1"/
}

t=$WORK/clean
copy_tree "$t"
if out=$(python3 "$CHECK" "$t" 2>&1); then pass "clean tree: $out"; else fail "clean tree fails: $out"; fi

# plant NAME EXPECTED COMMANDS: runs COMMANDS (a shell snippet, in a fresh copy of the tree)
# to plant a fault; the check must fail and report EXPECTED. The cases run side by side;
# each one's verdict lands in its own file, read after them all.
n=0
plant() {
  local t=$WORK/case$((++n))
  copy_tree "$t"
  (cd "$t" && eval "$3")
  (
    if out=$(python3 "$CHECK" "$t" 2>&1); then
      echo "FAIL: $1: passes the check"
    elif printf '%s' "$out" | grep -qF -- "$2"; then
      echo "ok: $1: refused"
    else
      echo "FAIL: $1: the report does not say '$2': $out"
    fi
  ) > "$t.verdict" &
}
# include FILE LINE: FILE (below the tree) holds the one line LINE.
include() { mkdir -p "$(dirname "$1")" && printf '%s\n' "$2" > "$1"; }

plant "a header of a layer the library does not link" \
  'src/physics/bad.cpp:1: src/physics includes "render/renderer.h" of render' \
  'include src/physics/bad.cpp "#include \"render/renderer.h\""'
plant "physics including showdata" \
  'src/physics/bad.cpp:1: src/physics includes "showdata/motion.h" of showdata' \
  'include src/physics/bad.cpp "#include \"showdata/motion.h\""'
plant "showdata including render" \
  'src/showdata/bad.cpp:1: src/showdata includes "render/renderer.h" of render' \
  'include src/showdata/bad.cpp "#include \"render/renderer.h\""'
plant "the Vulkan layer including platform" \
  'src/render/gfx/bad.cpp:1: src/render/gfx includes "platform/log.h" of platform' \
  'include src/render/gfx/bad.cpp "#include \"platform/log.h\""'
plant "an upward link that closes a circle" \
  'vyn_physics links vyn_shows, a layer above it' \
  'echo "target_link_libraries(vyn_physics PUBLIC vyn_shows)" >> src/physics/CMakeLists.txt
   include src/physics/bad.cpp "#include \"shows/dance_show.h\""'
plant "the circle itself" \
  'link circle: vyn_characters -> vyn_physics -> vyn_shows -> vyn_characters' \
  'echo "target_link_libraries(vyn_physics PUBLIC vyn_shows)" >> src/physics/CMakeLists.txt'
plant "a link to a library that is no layer" \
  'vyn_render links vyn_demodata, which is no layer' \
  'echo "target_link_libraries(vyn_render PRIVATE vyn_demodata)" >> src/render/CMakeLists.txt'
plant "a library the order does not list" \
  'vyn_extra is not in the layer order' \
  'mkdir src/extra && echo "vyn_library(vyn_extra \${CMAKE_CURRENT_SOURCE_DIR})" > src/extra/CMakeLists.txt'
plant "an order that puts a library below what it links" \
  'vyn_physics links vyn_platform, a layer above it' \
  'sed -i "/^vyn_physics /d; /^vyn_gfx /a vyn_physics    physics" cmake/layers.txt'
plant "a higher layer in angle brackets" \
  'src/gamedata/bad.cpp:1: src/gamedata includes <app/settings.h> of app' \
  'include src/gamedata/bad.cpp "#include <app/settings.h>"'
plant "a relative include" \
  'src/gamedata/bad.cpp:1: includes "../app/settings.h" by a relative path' \
  'include src/gamedata/bad.cpp "#include \"../app/settings.h\""'
plant "a test including a higher layer" \
  'tests/gamedata/bad_test.cpp:1: tests/gamedata includes "app/application.h" of app' \
  'include tests/gamedata/bad_test.cpp "#include \"app/application.h\""'
plant "a test helper header beside the test that includes a higher layer" \
  'tests/gamedata/bad_helper.h:1: tests/gamedata includes "app/application.h" of app' \
  'include tests/gamedata/bad_helper.h "#include \"app/application.h\""
   include tests/gamedata/bad_test.cpp "#include \"bad_helper.h\""'
plant "a shared test helper that includes a layer its user does not link" \
  'tests/common/testing/bad_helper.h:1: tests/gamedata includes "app/application.h" of app' \
  'include tests/common/testing/bad_helper.h "#include \"app/application.h\""
   include tests/gamedata/bad_test.cpp "#include \"testing/bad_helper.h\""'
plant "SDL in render, quoted" \
  'src/render/bad.cpp:1: includes "SDL.h"; only platform uses SDL' \
  'include src/render/bad.cpp "#include \"SDL.h\""'
plant "SDL in render, in angle brackets" \
  'src/render/bad.cpp:1: includes <SDL2/SDL.h>; only platform uses SDL' \
  'include src/render/bad.cpp "#include <SDL2/SDL.h>"'
plant "the physics girl without its build file" \
  'tools/physics_girl/: holds code that no layer check covers' \
  'rm tools/physics_girl/CMakeLists.txt'
plant "the physics girl including a higher layer" \
  'tools/physics_girl/bad.h:1: tools/physics_girl includes "shows/dance_show.h" of shows' \
  'include tools/physics_girl/bad.h "#include \"shows/dance_show.h\""'
plant "a new folder of code that nothing builds" \
  'tools/stray/: holds code that no layer check covers' \
  'include tools/stray/main.cpp "int main() {}"'
wait
for ((i = 1; i <= n; ++i)); do
  cat "$WORK/case$i.verdict"
  grep -q '^FAIL' "$WORK/case$i.verdict" && FAILS=$((FAILS + 1))
done

# The build reads the same order: configuring a tree whose physics links shows stops.
t=$WORK/configure
copy_tree "$t"
cp "$SRC/CMakeLists.txt" "$t"/ && cp -r "$SRC/shaders" "$t"/
echo "target_link_libraries(vyn_physics PUBLIC vyn_shows)" >> "$t/src/physics/CMakeLists.txt"
if out=$(timeout 300 cmake -S "$t" -B "$t/build" -DVYN_TESTS=OFF -DVYN_BENCH=OFF 2>&1); then
  fail "a tree whose physics links shows configures"
elif printf '%s' "$out" | tr -s ' \n' ' ' |
     grep -qF "vyn_physics links vyn_shows, which is not a layer below it"; then
  pass "a tree whose physics links shows does not configure"
else
  fail "configuring a tree whose physics links shows fails for another reason: $out"
fi

# The build: physics' own flags find platform's headers and not those of the layers above.
BUILD=$(dirname "$BIN")
python3 - "$BUILD/compile_commands.json" "$SRC/src/physics/physics_math.cpp" > "$WORK/flags" <<'PY'
import json, shlex, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"] == sys.argv[2]:
        args, keep = shlex.split(entry["command"]), []
        while args:
            a = args.pop(0)
            if a in ("-o", "-MF", "-MT", "-MQ"):
                args.pop(0)
            elif a not in ("-c", "-MD", "-MMD", sys.argv[2]):
                keep.append(a)
        print("\n".join(keep))
PY
if [ ! -s "$WORK/flags" ]; then
  fail "no compile command for src/physics/physics_math.cpp in $BUILD"
else
  mapfile -t cmd < "$WORK/flags"
  compiles() { printf '#include "%s"\n' "$1" > "$WORK/probe.cpp" &&
    (cd "$BUILD" && timeout 120 "${cmd[@]}" -fsyntax-only "$WORK/probe.cpp") 2>&1; }
  if out=$(compiles platform/log.h); then pass "physics compiles with platform's header"
  else fail "physics cannot include platform/log.h: $out"; fi
  for header in shows/dance_show.h characters/model.h render/renderer.h showdata/motion.h; do
    if out=$(compiles "$header"); then fail "physics compiles with $header"
    elif printf '%s' "$out" | grep -qF "$header"; then pass "physics cannot include $header"
    else fail "including $header fails for another reason: $out"; fi
  done
fi

[ "$FAILS" -eq 0 ] || exit 1
