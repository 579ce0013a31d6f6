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
# scripts/dds2png takes what gtf writes: a block-compressed texture and an uncompressed one
# (bytes B, G, R, A) each become a PNG of their size, the uncompressed one in its colours.
dds2png=${VYN_SOURCE_DIR:-$(dirname "$0")/../..}/scripts/dds2png
picked=$(python3 - "$tmp"/dds/*.dds <<'PY'
import struct, sys
kinds = {}
for path in sys.argv[1:]:
    d = open(path, "rb").read()
    flags, bits, red = (struct.unpack_from("<I", d, o)[0] for o in (80, 88, 92))
    kind = "compressed" if flags & 4 else ("bgra" if bits == 32 and red == 0xFF0000 else None)
    if kind and kind not in kinds:
        kinds[kind] = path
assert set(kinds) == {"compressed", "bgra"}, kinds
print(" ".join(kinds.values()))
PY
)
for dds in $picked; do
  "$dds2png" "$dds" "$dds.png"
  convert "$dds.png" -depth 8 "rgba:$dds.rgba"
  python3 - "$dds" "$dds.rgba" "$(identify -format %wx%h "$dds.png")" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
png = open(sys.argv[2], "rb").read()
h, w = struct.unpack_from("<II", d, 12)
assert sys.argv[3] == f"{w}x{h}", (sys.argv[1], sys.argv[3], w, h)
if not struct.unpack_from("<I", d, 80)[0] & 4:
    assert tuple(png[:3]) == (d[130], d[129], d[128]), (sys.argv[1], png[:4], d[128:132])
PY
done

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
