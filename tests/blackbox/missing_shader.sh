#!/usr/bin/env bash
# A shader missing from the working directory's Shader folder (and from beside the
# viewer) ends start-up with status -1 and an error naming the file; the viewer also runs
# from a data folder without Shader, reading the one beside its executable.
source "$(dirname "$0")/common.bash"

# A copy of the viewer with no Shader folder beside it.
mkdir -p "$WORK/alone"
cp "$VIEWER" "$WORK/alone/vyn-viewer"

# run_in_x DIR VIEWER: the viewer under Xvfb until it ends by itself, or until a frame of its
# first show is drawn whole (the renderer and its shaders are made before), when it is
# closed; the quit waits for a frame still on the GPU, so that it ends with the teardown.
run_in_x() {
  rm -f "$1/capturedImage.dds"
  OUT=$(cd "$1" && VYN_CAPTURE_SHOW_FRAME=2 VYN_TEST_QUIT_WAITS_FOR_GPU=1 \
        xvfb "-screen 0 1280x800x24" -- bash -c '
    "$0" -d & pid=$!
    for _ in $(seq 1200); do
      kill -0 $pid 2>/dev/null || break
      [ -e capturedImage.dds ] && break
      sleep 0.1
    done
    kill -TERM $pid 2>/dev/null
    wait $pid' "$2" 2>&1)
  RC=$?
}

d=$(new_demo partial)
mkdir -p "$d/Shader"
for f in "$BIN"/Shader/*.spv; do
  [ "$(basename "$f")" = PSSLight.spv ] || cp "$f" "$d/Shader/"
done
run_in_x "$d" "$WORK/alone/vyn-viewer"
expect_rc 255 partial
expect_log "$d" partial "[error] シェーダの読み込みに失敗しましたShader/PSSLight.spv"

d=$(new_demo none)
run_in_x "$d" "$WORK/alone/vyn-viewer"
expect_rc 255 none
expect_log "$d" none "[error] シェーダの読み込みに失敗しましたShader/VSMain.spv"

# The installed viewer (Shader beside it) runs from a folder without one until closed (the
# hooked one, whose quit waits for the GPU).
d=$(new_demo beside)
run_in_x "$d" "$HOOKED"
expect_rc 0 beside
expect_log "$d" beside "show loaded"
expect_end "$d" beside

finish
