#!/usr/bin/env bash
# Times `palmdoc import` and `palmdoc export` (to PalmDOC) of a 4 MB book of
# each Palm e-book kind the tool reads against calibre's `ebook-convert`
# doing the same, measures both tools' peak memory, and compares the words
# each reads. The books are made of the King James text: PalmDOC and zTXT
# by the tool itself, eReader by calibre's writer, Haodoo (Big5 and
# UTF-16LE), TealDoc and Plucker by a small maker below (the layouts the
# tests' writers use: Haodoo's chapters of about 30 000 bytes, Plucker's
# zlib pages of about 4 000 bytes, all linked from its home page, TealDoc's
# records of 4 096 bytes). calibre reads no TealDoc book and a PalmDOC
# book cannot be exported to PalmDOC: those cells are '-'. Run by hand
# (needs calibre, hyperfine, python3 and GNU time); not in CI; calibre
# takes seconds a conversion, so the whole run takes several minutes.
# Times are medians of `hyperfine -N` (RUNS runs each, default 3); memory is
# the peak resident set of one run (`/usr/bin/time -f %M`), in MB of 10^6
# bytes. Words are runs of characters between white space and ASCII
# punctuation (`tr -s '[:space:][:punct:]' '\n'`), calibre's curly
# apostrophes counted as straight ones; "differ" is the count of lines
# `diff` gives between the two lists.
#   taskset -c 0,1 scripts/bench-kinds.sh KJV.txt [RUNS]
set -euo pipefail
corpus=${1:-}
runs=${2:-3}
if [[ -z $corpus || ! -f $corpus ]]; then
  echo "usage: scripts/bench-kinds.sh KJV.txt [RUNS]  (the King James text; '$corpus' is not a file)" >&2
  exit 2
fi
corpus=$(realpath "$corpus")
cd "$(dirname "$0")/.."
for need in ebook-convert hyperfine python3 /usr/bin/time; do
  command -v "$need" >/dev/null || {
    echo "bench-kinds.sh: $need is missing (apt-get install calibre hyperfine python3 time)" >&2
    exit 1
  }
done
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 8)) && jobs=8  # a shared machine's builds take at most eight
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPALMDOC_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$jobs" --target palmdoc palmdoc_filter >/dev/null
tool=$PWD/build-release/bin/palmdoc

cpus=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //' || true)
echo "== $(nproc) processors for the runs${cpus:+ (CPUs $cpus)}; $runs runs a time; $(ebook-convert --version 2>/dev/null | sed -n 1p)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$corpus" kjv.txt

# The maker of the kinds neither tool writes: make.py KIND TEXT OUT.
cat >make.py <<'EOF'
import struct, sys, zlib

def database(type_, creator, records):
    head = b'kjv'.ljust(32, b'\0')
    head += struct.pack('>HHIIIIII', 0, 0, 0x06D144AE, 0x06D144AE, 0, 0, 0, 0)
    head += type_ + creator + struct.pack('>IIH', 0, 0, len(records))
    offset = len(head) + 8 * len(records) + 2
    index = []
    for k, r in enumerate(records):
        index.append(struct.pack('>II', offset, 0x40000000 | (0x1000 + k)))
        offset += len(r)
    return head + b''.join(index) + b'\0\0' + b''.join(records)

def pieces(text, size):  # cut after the last line end within size characters
    out, at = [], 0
    while at < len(text):
        end = min(at + size, len(text))
        if end < len(text):
            nl = text.rfind('\n', at, end)
            if nl > at:
                end = nl + 1
        out.append(text[at:end])
        at = end
    return out

def literals(data):  # PalmDOC's compression at its simplest
    out = bytearray()
    for c in data:
        if 1 <= c <= 8 or c >= 0x80:
            out.append(1)
        out.append(c)
    return bytes(out)

kind, source, output = sys.argv[1:4]
text = open(source, encoding='utf-8').read()
if kind in ('haodoo-big5', 'haodoo-utf16'):
    wide = kind == 'haodoo-utf16'
    enc = 'utf_16_le' if wide else 'cp950'
    chapters = pieces(text, 30000)
    esc = '\x1b'.encode(enc)
    r0 = b' ' * 8 + 'King James Bible'.encode(enc) + esc * 3 + str(len(chapters)).encode() + esc
    r0 += ('\r\n' if wide else '\x1b').encode(enc).join(
        f'Part {k + 1}'.encode(enc) for k in range(len(chapters)))
    records = [r0] + [c.replace('\n', '\r\n').encode(enc) for c in chapters] + [b'']
    data = database(b'BOOK', b'MTIU' if wide else b'MTIT', records)
elif kind == 'tealdoc':
    b = text.encode('cp1252')
    records = [literals(b[at:at + 4096]) for at in range(0, len(b), 4096)]
    r0 = struct.pack('>HHIHHI', 2, 0, len(b), len(records), 4096, 0)
    data = database(b'TEXt', b'TlDc', [r0] + records)
elif kind == 'plucker':
    records = [b'']
    for k, page in enumerate(pieces(text, 4000)):
        paragraphs = [line.encode('cp1252') for line in page.splitlines()]
        sizes = b''.join(struct.pack('>HH', len(p), 0) for p in paragraphs)
        body = b''.join(paragraphs)
        records.append(struct.pack('>HHHBB', k + 2, len(paragraphs), len(body), 1, 0) + sizes +
                       zlib.compress(body, 9))
    # the home page (uid 1): a link of no text to each page
    links = b''.join(b'\0\x0a' + struct.pack('>H', k + 2) + b'\0\x08'
                     for k in range(len(records) - 1))
    records.append(struct.pack('>HHHBB', 1, 1, len(links), 0, 0) +
                   struct.pack('>HH', len(links), 0) + links)
    records[0] = struct.pack('>HHHHH', 1, 2, 1, 0, 1)
    data = database(b'Data', b'Plkr', records)
else:
    sys.exit('make.py: no kind ' + kind)
open(output, 'wb').write(data)
EOF

kinds=(palmdoc ztxt ereader haodoo-big5 haodoo-utf16 tealdoc plucker)
"$tool" export -q kjv.txt -o palmdoc.pdb
"$tool" export -q --database ztxt kjv.txt -o ztxt.pdb
ebook-convert kjv.txt ereader.pdb --format ereader >/dev/null 2>&1
for kind in haodoo-big5 haodoo-utf16 tealdoc plucker; do python3 make.py "$kind" kjv.txt "$kind.pdb"; done

# median NAME CMD...: the median of hyperfine's runs, in ms ("-" when the
# command fails)
median() {
  local name=$1
  shift
  if hyperfine -N -r "$runs" --export-json "$name.json" "$*" >/dev/null 2>&1; then
    python3 -c 'import json, sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$name.json"
  else
    echo -
  fi
}
# peak CMD...: the peak resident set of one run in MB ("-" when it fails)
peak() {
  local kb
  if kb=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1) && [[ $kb =~ ^[0-9]+$ ]]; then
    awk -v kb="$kb" 'BEGIN { printf "%.1f", kb * 1024 / 1e6 }'
  else
    echo -
  fi
}
words() { LC_ALL=C sed "s/\xe2\x80\x98\|\xe2\x80\x99/'/g" "$1" | tr -s '[:space:][:punct:]' '\n' | sed '/^$/d'; }

echo "== import to text, export to PalmDOC: medians in ms, peak memory in MB; words read"
printf '  %-13s %6s | %-22s %-22s | %-22s %-22s | %s\n' kind MB "import: palmdoc" "calibre" \
  "export: palmdoc" "calibre --format doc" "words: palmdoc, calibre, differ"
for kind in "${kinds[@]}"; do
  size=$(awk -v b="$(stat -c %s "$kind.pdb")" 'BEGIN { printf "%.1f", b / 1e6 }')
  ti=$(median oi "$tool" import -q "$kind.pdb" -o ours.txt)
  mi=$(peak "$tool" import -q "$kind.pdb" -o ours.txt)
  rm -f theirs.txt
  ci=$(median ci ebook-convert "$kind.pdb" theirs.txt)
  mci=$(peak ebook-convert "$kind.pdb" theirs.txt)
  if [[ $kind == palmdoc ]]; then
    te=- me=- ce=- mce=-
  else
    te=$(median oe "$tool" export -q "$kind.pdb" -o ours-doc.pdb)
    me=$(peak "$tool" export -q "$kind.pdb" -o ours-doc.pdb)
    ce=$(median ce ebook-convert "$kind.pdb" theirs-doc.pdb --format doc)
    mce=$(peak ebook-convert "$kind.pdb" theirs-doc.pdb --format doc)
  fi
  "$tool" import -q "$kind.pdb" -o ours.txt
  words ours.txt >ours.words
  if [[ -s theirs.txt ]]; then
    words theirs.txt >theirs.words
    agree="$(wc -l <ours.words), $(wc -l <theirs.words), $(diff ours.words theirs.words | grep -c '^[<>]' || true)"
  else
    agree="$(wc -l <ours.words), -, -"
  fi
  printf '  %-13s %6s | %9s ms %6s MB   %9s ms %6s MB   | %9s ms %6s MB   %9s ms %6s MB   | %s\n' \
    "$kind" "$size" "$ti" "$mi" "$ci" "$mci" "$te" "$me" "$ce" "$mce" "$agree"
done
