#!/usr/bin/env bash
# gamedata-dump on containers made by the format writers (the fuzz seed corpus).
set -euo pipefail
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin/fuzz-seeds" "$tmp/seeds"
file=$tmp/seeds/container/tree

"$bin/gamedata-dump" tree "$file" >"$tmp/tree.json"
python3 - "$tmp/tree.json" <<'PY'
import json, sys
root = json.load(open(sys.argv[1]))
assert root["offset"] == 0 and root["size"] == 0, root
kids = root["children"]
assert len(kids) == 3 and [len(k["children"]) for k in kids] == [0, 2, 0], kids
assert kids[0]["offset"] == 16 and kids[0]["size"] > 0
assert all(set(n) == {"offset", "size", "children"} for n in kids + kids[1]["children"])
PY

"$bin/gamedata-dump" find "$file" 6f6d7464 >"$tmp/find.json"
python3 - "$tmp/find.json" <<'PY'
import json, sys
found = json.load(open(sys.argv[1]))
assert [f["path"] for f in found] == [[1, 1]], found
PY

"$bin/gamedata-dump" gtf "$file" "$tmp/dds" >"$tmp/gtf.json"
python3 - "$tmp/gtf.json" "$tmp/dds" <<'PY'
import json, os, sys
entries = json.load(open(sys.argv[1]))
assert len(entries) == 5, entries
for e in entries:
    assert set(e) == {"set", "entry", "width", "height", "format", "size"}, e
    path = os.path.join(sys.argv[2], "%d-%d.dds" % (e["set"], e["entry"]))
    assert os.path.getsize(path) == e["size"], (path, e)
    assert open(path, "rb").read(4) == b"DDS "
PY

"$bin/gamedata-dump" tmd "$file" 0 >"$tmp/tmd.json"
python3 - "$tmp/tmd.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
assert m["header"]["vertexFormat"] == "09C7"
assert len(m["vertices"]) == 3 and m["triangles"] == [[0, 1, 2]]
assert m["drawCommands"][1] == {"op": 48, "arg": 0}
PY

"$bin/gamedata-dump" motion "$file" >"$tmp/motion.json"
grep -q '"boneCount": 1' "$tmp/motion.json"

# Errors: non-zero status and a message on stderr.
if "$bin/gamedata-dump" motion "$file" 5 2>"$tmp/err"; then exit 1; fi
grep -q "no motion chunk 5" "$tmp/err"
if "$bin/gamedata-dump" tree "$tmp/missing.cat" 2>"$tmp/err"; then exit 1; fi
test -s "$tmp/err"
if "$bin/gamedata-dump" tmd "$tmp/seeds/physics/body_flat" 2>"$tmp/err"; then exit 1; fi
test -s "$tmp/err"
# A malformed index or path: a usage error (status 2) naming the text, for each command.
for args in "tmd $file abc" "motion $file -1" "physics $file 0,x" "physics $file 99999999999"; do
  status=0
  "$bin/gamedata-dump" $args 2>"$tmp/err" || status=$?
  [ "$status" = 2 ] || { echo "FAIL: gamedata-dump $args: status $status"; cat "$tmp/err"; exit 1; }
  grep -q "INDEX must be a number from 0 to 2147483647" "$tmp/err" ||
    { echo "FAIL: gamedata-dump $args: $(cat "$tmp/err")"; exit 1; }
done

# demodata: --help prints the usage and makes no folder; a second argument is refused.
(cd "$tmp" && "$bin/demodata" --help >"$tmp/out") && grep -q "usage: demodata DIR" "$tmp/out"
test ! -e "$tmp/--help"
if (cd "$tmp" && "$bin/demodata" -x 2>"$tmp/err"); then exit 1; fi
test ! -e "$tmp/-x" && grep -q "usage: demodata DIR" "$tmp/err"
if "$bin/demodata" "$tmp/a" "$tmp/b" 2>"$tmp/err"; then exit 1; fi
test ! -e "$tmp/a"
echo ok
