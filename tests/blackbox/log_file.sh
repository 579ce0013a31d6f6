#!/usr/bin/env bash
# A log.txt that cannot be opened does not stop the viewer: it warns and logs to
# standard error instead.
source "$(dirname "$0")/common.bash"

d=$(new_demo folder); mkdir "$d/log.txt"
run_headless "$d" -d
expect_rc 1 log-folder  # no display: the window cannot be made
expect_out log-folder "[logger] [warning] log.txt cannot be opened, logging to standard error"
expect_out log-folder "[logger] [debug] 設定ファイル読み込み完了"
expect_out log-folder "[logger] [critical] ウィンドウを作成できません"

d=$(new_demo dangling); ln -s "$WORK/no/such/folder/log.txt" "$d/log.txt"
run_headless "$d"
expect_rc 1 log-dangling-link
expect_out log-dangling-link "log.txt cannot be opened, logging to standard error"
expect_out log-dangling-link "[logger] [critical] ウィンドウを作成できません"

finish
