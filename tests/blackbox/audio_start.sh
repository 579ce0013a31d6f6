#!/usr/bin/env bash
# The audio engine starts before the first show: with no usable audio device the viewer
# says which step failed and ends with status 1; with the silent driver it runs on.
source "$(dirname "$0")/common.bash"
source "$HERE/capture_run.bash"

d=$(new_demo audio_start)
rm -f "$d/log.txt"
OUT=$(cd "$d" && SDL_AUDIODRIVER=no-such-driver xvfb -- timeout 120 "$VIEWER" 2>&1)
RC=$?
expect_rc 1 "no audio device"
grep -qE '\[error\] XAudioの初期化に失敗しました。step\.[23]$' "$d/log.txt" &&
  pass "no audio device: the failed step is logged" ||
  fail "no audio device: log lacks the step ($(cat "$d/log.txt"))"

SDL_AUDIODRIVER=dummy run_until_capture "$d" 3
expect_rc 0 "silent driver"
[ -s "$d/capturedImage.dds" ] && pass "silent driver: frames are drawn" || fail "silent driver: no capture"
finish
