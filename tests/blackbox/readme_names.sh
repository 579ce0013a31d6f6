#!/usr/bin/env bash
# Every key and action name that README.md lists under "Key and action names" binds in the
# running viewer: a name listed there that the viewer refuses (a typo, a renamed action) is
# a warning in its log, and the test fails on it.
source "$(dirname "$0")/common.bash"
source "$HERE/capture_run.bash"
SRC=${VYN_SOURCE_DIR:-$HERE/../..}

d=$(new_demo readme_names)
no_girls "$d"
python3 - "$SRC/README.md" "$d/setting.json" <<'PY'
import json, re, sys
readme, settings = sys.argv[1], sys.argv[2]
text = open(readme, encoding="utf-8").read()
section = text.split("## Key and action names", 1)[1].split("\n## ", 1)[0]
keys, actions = set(), set()
word = re.compile(r"[A-Za-z][A-Za-z0-9]*")
for part in re.split(r"\n\n", section):
    # The key list: names after "Keys:" take "Key.", those of the sentence on short names
    # stand alone; full names anywhere.
    prefixed, bare = "", ""
    if part.startswith("Keys:"):
        prefixed, rest = part.split("The letters, digits", 1)
        bare, part = rest.split("may also be written without", 1)
    for words, prefix in ((prefixed, "Key."), (bare, "")):
        # "`F1` to `F24`": the whole run.
        for head, a, b in re.findall(r"`([A-Za-z]*?)(\w)`\s+to\s+`\1(\w+)`", words):
            if a.isdigit():
                keys.update(f"{prefix}{head}{i}" for i in range(int(a), int(b) + 1))
            else:
                keys.update(prefix + chr(c) for c in range(ord(a), ord(b) + 1))
        for token in re.findall(r"`([^`]+)`", words):
            if word.fullmatch(token):
                keys.add(prefix + token)
    last = None
    for token in re.findall(r"`([^`]+)`", part):
        if token.startswith("."):  # `.Down` after a full name: its last word replaced
            if last is None:
                continue
            token = last.rsplit(".", 1)[0] + token
        if token.startswith("Application."):
            actions.add(token)
            last = token
        elif token.startswith(("Controller.", "Key.", "S-", "C-")) and not token.endswith((".", "-")):
            keys.add(token)
            last = token
print(f"{len(keys)} key names, {len(actions)} actions from README.md")
if len(keys) < 150 or len(actions) < 40:
    sys.exit("README.md lists fewer names than expected: the section was not read")
j = json.load(open(settings, encoding="utf-8"))
# Each action on a key of its own; every other key on an action that does nothing.
names = sorted(keys)
bind = {k: "Application.Render.Ambient.Stage.Up" for k in names}
for k, a in zip(names, sorted(actions)):
    bind[k] = a
j["KeyConfig_Window"] = bind
open(settings, "w", encoding="utf-8").write(json.dumps(j, ensure_ascii=False, indent=1))
PY
[ $? = 0 ] || fail "README.md's names could not be read"
run_until_log "$d" "show loaded"
expect_rc 0 "every listed name"
grep -E "不正なキー定義です|存在しないアクション名です" "$d/log.txt" &&
  fail "README.md lists names the viewer refuses" || pass "every name README.md lists binds"
finish
