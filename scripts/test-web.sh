#!/usr/bin/env bash
# The browser build and its tests: the libraries built from Debian's sources
# (scripts/wasm-deps.sh), the tool with the filter compiled to WebAssembly
# (build-wasm/web: the page, palmdoc.js, palmdoc.wasm), then
#  - under Node.js: the same commands in the WebAssembly build and in the
#    Linux build (texts of every platform and set, the codec's random and
#    repetitive inputs) give the same bytes;
#  - in Debian's Chromium, headless: the page converts the bundled sample, a
#    book of 4.5 MB, a Markdown file and a Polish text to PalmDOC, and a
#    database to text, HTML and EPUB; every file equals the Linux build's,
#    the EPUB passes epubcheck, a damaged database gets a clear message and
#    the page goes on working; axe-core finds no violation in the page as
#    loaded, with results, a preview, errors and a batch shown. A screenshot
#    of the page is kept (build-wasm/web-test/page.png), and the conversion
#    times beside the Linux tool's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh --web
jobs=$(nproc 2>/dev/null || echo 2)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

scripts/wasm-deps.sh build-wasm-deps
# The page's one library from outside (fflate, for the ZIP of a batch), and
# the test's axe-core (a development dependency, not in the site), at the
# versions web/package-lock.json pins.
if ! cmp -s web/package-lock.json web/node_modules/.package-lock.json 2>/dev/null; then
  (cd web && npm ci --include=dev --ignore-scripts --no-audit --no-fund >/dev/null)
fi
deps=$root/build-wasm-deps
# web/ in the build is the site alone; an older build kept CMake's files of
# the page's folder (and the test's cases) there.
rm -rf build-wasm/web/{Makefile,CMakeFiles,cmake_install.cmake,selftest}
PKG_CONFIG_PATH=$deps/lib/pkgconfig emcmake cmake -S . -B build-wasm -DCMAKE_BUILD_TYPE=Release \
  -DPALMDOC_WERROR=ON -DCMAKE_FIND_ROOT_PATH="$deps" >/dev/null
cmake --build build-wasm -j"$jobs" >/dev/null
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPALMDOC_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$jobs" --target palmdoc palmdoc_filter >/dev/null
native=$root/build-release/bin/palmdoc
module=$root/build-wasm/web/palmdoc.js
ls -l build-wasm/web/palmdoc.wasm build-wasm/web/palmdoc.js | awk '{print "  " $9 ": " $5 " bytes"}'
echo "  palmdoc.wasm gzipped: $(gzip -9c build-wasm/web/palmdoc.wasm | wc -c) bytes"

work=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The built site holds the page and the module, nothing of the build.
site_files="app.js favicon.svg fflate.js formats.json icon-192.png icon-512.png index.html manifest.webmanifest palmdoc.js palmdoc.wasm style.css sw.js worker.js"
built=$(cd build-wasm/web && ls -A | sort | tr '\n' ' ' | sed 's/ $//')
if [[ $built != "$site_files" ]]; then
  fail "build-wasm/web holds [$built], not only the site [$site_files]"
else
  echo "  the site folder holds only the site: $built"
fi
# The service worker keeps every file of the site but itself (and the
# folder's address, "./").
kept=$(sed -n "/^const site = \[/,/\];/p" build-wasm/web/sw.js | grep -o "'[^']*'" | tr -d "'" | grep -v '^\./$' | sort | tr '\n' ' ' | sed 's/ $//')
if [[ $kept != "$(echo "$site_files" | tr ' ' '\n' | grep -v '^sw.js$' | tr '\n' ' ' | sed 's/ $//')" ]]; then
  fail "sw.js keeps [$kept], not the whole site [$site_files] but itself"
else
  echo "  sw.js keeps the whole site"
fi
# The page's list of formats is the tool's tables, as the Linux build has them.
if ! cmp -s build-wasm/web/formats.json <("$native" --formats-json); then
  fail "build-wasm/web/formats.json is not the tables of palmdoc --formats-json"
else
  echo "  formats.json: the tables of palmdoc --formats-json"
fi

# Inputs, made here.
inputs=$work/inputs
mkdir -p "$inputs"
cp samples/genesis.txt "$inputs/genesis.txt"
for _ in $(seq 15); do cat samples/genesis.txt; done >"$inputs/book.txt"
printf 'Caf\xe9 cr\xe8me, na\xefve \xe0 la carte.\nGr\xfc\xdfe aus K\xf6ln\n' >"$inputs/latin1.txt"
printf 'Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84.\n' >"$inputs/polish.txt"
head -c 300000 /dev/urandom >"$inputs/random.bin"
for _ in $(seq 4000); do echo "All work and no play makes Jack a dull boy."; done >"$inputs/repetitive.txt"
cat >"$inputs/notes.md" <<'EOF'
# The Notes

Some *text* with a footnote.[^1]

## A table

| a | b |
|---|---|
| 1 | 2 |

[^1]: The note.
EOF
"$native" export -q "$inputs/genesis.txt" -o "$inputs/genesis.pdb" --bookmark '^(Ge[0-9]+):1 '
"$native" import -q "$inputs/genesis.pdb" -o "$inputs/genesis.epub"
# An HTML page in KOI8-R that does not say so: its set is the reader's choice.
python3 -c 'import sys; sys.stdout.buffer.write("<html><head><title>Сказка</title></head><body><h1>Глава первая</h1><p>В начале было Слово.</p></body></html>\n".encode("koi8_r"))' >"$inputs/koi8.html"
# A damaged database: a back-reference at the start of record 1 (nothing to copy).
cp "$inputs/genesis.pdb" "$inputs/damaged.pdb"
first=$(od -An -tu1 -j86 -N4 "$inputs/damaged.pdb" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
printf '\x80\x09' | dd of="$inputs/damaged.pdb" bs=1 seek="$first" conv=notrunc status=none

# An empty text's database: record 0 only, which the import reads as an
# empty book.
# A FictionBook in a zip, named by a two-part extension the page must take
# as the tool does (FB2, not a zip's last extension).
python3 - "$inputs/tale.fb2.zip" <<'PY'
import sys, zipfile
fb2 = ('<?xml version="1.0" encoding="utf-8"?><FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0">'
       '<description><title-info><book-title>A Tale</book-title></title-info></description>'
       '<body><section><title><p>Chapter One</p></title><p>Once upon a time.</p></section></body></FictionBook>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('tale.fb2', fb2)
PY
: >"$inputs/empty.txt"
"$native" export -q "$inputs/empty.txt" -o "$inputs/empty.pdb" 2>/dev/null

# Damage past the first megabyte of text (record 300), which the Linux tool
# checks while it converts and the browser build before.
"$native" export -q "$inputs/book.txt" -o "$inputs/late.pdb"
python3 - "$inputs/late.pdb" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
offset = struct.unpack('>I', data[78 + 8 * 300:82 + 8 * 300])[0]
data[offset:offset + 2] = b'\x80\x09'
open(sys.argv[1], 'wb').write(data)
EOF

# 1. The same commands in both builds, under Node.js.
node_preload=()
echo "== the WebAssembly build against the Linux build"
compare() {  # compare OUTPUT ARGS...: the file OUTPUT both builds make
  local out=$1
  shift
  rm -rf "$work/n" "$work/w"
  # With their times, which an EPUB of a book with the fixed export date takes.
  cp -rp "$inputs" "$work/n"
  cp -rp "$inputs" "$work/w"
  local ns=0 ws=0
  (cd "$work/n" && "$native" "$@" >/dev/null 2>"$work/n.err") || ns=$?
  node --no-experimental-fetch ${node_preload[@]+"${node_preload[@]}"} tests/web/run_wasm.js \
    "$module" "$work/w" "$@" >/dev/null 2>"$work/w.err" || ws=$?
  if [[ $ns -ne $ws ]]; then
    fail "palmdoc $*: status $ns (Linux) against $ws (WebAssembly): $(cat "$work/w.err")"
  elif [[ $ns -ne 0 ]]; then
    if [[ -e $work/n/$out || -e $work/w/$out ]]; then
      fail "palmdoc $*: failed, yet wrote $out"
    elif ! cmp -s "$work/n.err" "$work/w.err"; then
      fail "palmdoc $*: other messages: $(cat "$work/w.err")"
    else
      echo "  same failure: palmdoc $*: $(head -n 1 "$work/w.err")"
    fi
  elif ! cmp -s "$work/n/$out" "$work/w/$out"; then
    fail "palmdoc $*: $out differs"
  else
    echo "  same: palmdoc $*"
  fi
}
compare g.pdb export -q genesis.txt -o g.pdb --bookmark '^(Ge[0-9]+):1 '
compare b.pdb export -q book.txt -o b.pdb --paragraphs auto
compare r.pdb export -q --input-encoding ISO-8859-1 --encoding ISO-8859-1 random.bin -o r.pdb
compare rep.pdb export -q repetitive.txt -o rep.pdb
compare p.pdb export -q --encoding CP1250 polish.txt -o p.pdb
for platform in unix dos win; do
  compare "l-$platform.txt" export -q --input-encoding ISO-8859-1 --platform "$platform" \
    latin1.txt -o "l-$platform.txt"
done
# The browser's C library has no Mac OS Roman: the mac platform is refused
# with a usage error there (its text could not be checked character by
# character), never written wrongly.
mac=0
node --no-experimental-fetch tests/web/run_wasm.js "$module" "$inputs" export -q --platform mac \
  latin1.txt -o l-mac.txt >/dev/null 2>"$work/mac.err" || mac=$?
if [[ $mac -eq 2 ]] && grep -q "cannot convert text to MACINTOSH" "$work/mac.err" && [[ ! -e $inputs/l-mac.txt ]]; then
  echo "  refused: palmdoc export --platform mac: $(head -n 1 "$work/mac.err")"
else
  fail "palmdoc export --platform mac in the browser build: status $mac: $(cat "$work/mac.err")"
fi
compare n.pdb export -q notes.md -o n.pdb
compare k.pdb export -q --input-encoding KOI8-R --encoding CP1251 koi8.html -o k.pdb
compare ge.pdb export -q genesis.epub -o ge.pdb
compare g.txt import -q genesis.pdb -o g.txt
compare g.html import -q --paragraphs auto genesis.pdb -o g.html
compare g.epub import -q genesis.pdb -o g.epub
compare e.txt import -q empty.pdb -o e.txt
compare e.html import -q empty.pdb -o e.html
compare bad.txt import -q damaged.pdb -o bad.txt
compare salvaged.txt import -q --salvage damaged.pdb -o salvaged.txt
compare late.txt import -q late.pdb -o late.txt
compare late-salvaged.txt import -q --salvage late.pdb -o late-salvaged.txt
# With a clock that stands still: the browser's counts milliseconds, and a
# command makes several temporary files (the filter's two scratch files, the
# tool's folder and output) within one.
echo "== the same, with Date.now() standing still"
node_preload=(-r "$root/tests/web/still_clock.js")
compare g.pdb export -q genesis.txt -o g.pdb --bookmark '^(Ge[0-9]+):1 '
compare n.pdb export -q notes.md -o n.pdb
compare g.epub import -q genesis.pdb -o g.epub
compare g.html import -q --paragraphs auto genesis.pdb -o g.html
node_preload=()

# 2. The page, in Chromium. It is served from a copy of the site with the
# test's cases beside it, so that the built folder stays the site alone.
echo "== the page in Chromium"
# A Cyrillic text (UTF-8), which Windows-1252 cannot hold; a picture, which
# is no text, and the same renamed .pdb, which is no database; a Mobipocket
# book's header, a database of another kind.
for _ in $(seq 20); do
  printf '\xd0\x92 \xd0\xbd\xd0\xb0\xd1\x87\xd0\xb0\xd0\xbb\xd0\xb5 \xd0\xb1\xd1\x8b\xd0\xbb\xd0\xbe \xd0\xa1\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xbe.\n'
done >"$inputs/cyrillic.txt"
python3 - "$inputs" <<'EOF'
import os, random, struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
random.seed(7)
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 32, 32, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', bytes(random.randrange(256) for _ in range(3000))) + chunk(b'IEND', b''))
for name in ('picture.png', 'picture.pdb'):
    open(os.path.join(sys.argv[1], name), 'wb').write(png)
mobi = (b'Book'.ljust(32, b'\0') + bytes(28) + b'BOOKMOBI' + bytes(8) + struct.pack('>H', 1) +
        struct.pack('>II', 86, 0) + bytes(16))
open(os.path.join(sys.argv[1], 'mobi.pdb'), 'wb').write(mobi)
EOF
# Names that start with "-" (an option's look), a text of one byte, an
# empty text, a Japanese text (UTF-8) for the Shift_JIS book.
cp "$inputs/genesis.txt" "$inputs/-x.txt"
head -c 20000 "$inputs/genesis.txt" >"$inputs/--help.txt"
cp "$inputs/genesis.pdb" "$inputs/-k.pdb"
printf 'a' >"$inputs/one.txt"
for _ in $(seq 30); do
  printf '\xe5\x90\xbe\xe8\xbc\xa9\xe3\x81\xaf\xe7\x8c\xab\xe3\x81\xa7\xe3\x81\x82\xe3\x82\x8b\xe3\x80\x82\n'
done >"$inputs/japanese.txt"
"$native" export -q --encoding UTF-8 "$inputs/japanese.txt" -o "$inputs/japanese.pdb"
python3 -c 'import sys; sys.stdout.buffer.write(("\u4e2d\u6587\u7684\u6587\u672c\u3002\n" * 30).encode("gbk"))' >"$inputs/gbk.txt"
# A folder of mixed files, in subfolders, for the batch: texts, Markdown,
# HTML, EPUB, databases (one damaged), a name with "-", and a picture that
# is no format the tool reads (skipped).
library=$work/library
mkdir -p "$library/sub/deeper" "$library/other"
cp -p "$inputs"/{genesis.txt,notes.md,damaged.pdb,picture.png} "$library/"
cp -p "$inputs"/{koi8.html,cyrillic.txt,-x.txt} "$library/sub/"
cp -p "$inputs"/{genesis.pdb,genesis.epub} "$library/sub/deeper/"
cp -p "$inputs/polish.txt" "$library/other/"
# A library of 300 books of 1 MB each, for the memory a batch takes.
books=$work/books
mkdir -p "$books"
python3 - "$inputs/book.txt" "$books" <<'PY'
import os, sys
text = open(sys.argv[1], 'rb').read()
for i in range(300):
    start = (i * 7919) % (len(text) - 1000000)
    open(os.path.join(sys.argv[2], 'book-%03d.txt' % i), 'wb').write(b'Book %d\n' % i + text[start:start + 1000000 - 8])
PY
site=$work/site
mkdir -p "$site/selftest" build-wasm/web-test
cp -r build-wasm/web/. "$site/"
# With their times: an EPUB of a book with the fixed export date takes the
# database file's, which the page gets from the server.
cp -p "$inputs"/{genesis.txt,book.txt,notes.md,polish.txt,genesis.pdb,damaged.pdb,cyrillic.txt} "$site/selftest/"
cp -p "$inputs"/{picture.png,picture.pdb,mobi.pdb,koi8.html,genesis.epub} "$site/selftest/"
cp -p "$inputs"/{-x.txt,--help.txt,-k.pdb,one.txt,empty.txt,japanese.txt,japanese.pdb,gbk.txt} "$site/selftest/"
cp -p "$inputs/tale.fb2.zip" "$site/selftest/"
# "fresh": the case sets no option, after one that set several: its command
# must hold none of them (each file starts from the usual settings). The
# last case's warning is what the screenshots show. "inputEncoding": the
# text's set the command must pass (null: none, the control hidden).
cat >"$site/selftest/cases.json" <<'EOF'
[
  {"file": "genesis.txt", "options": {"bookmark": "^(Ge[0-9]+):1 "}},
  {"file": "book.txt", "options": {"bookmark": "", "paragraphs": "line"}},
  {"file": "notes.md", "options": {}},
  {"file": "tale.fb2.zip", "options": {}},
  {"file": "polish.txt", "options": {"encoding": "WINDOWS-1250"}},
  {"file": "polish.txt", "options": {"encoding": "WINDOWS-1252"}, "browserOnly": true},
  {"file": "genesis.pdb", "options": {"to": "txt"}},
  {"file": "damaged.pdb", "options": {"to": "txt"}, "damaged": true},
  {"file": "genesis.pdb", "options": {"to": "html", "import-paragraphs": "auto"}},
  {"file": "damaged.pdb", "options": {"to": "html", "salvage": true, "import-encoding": "WINDOWS-1250"}},
  {"file": "genesis.pdb", "options": {}, "fresh": true},
  {"file": "genesis.txt", "options": {"bookmark": "^Ge", "paragraphs": "blank", "encoding": "WINDOWS-1251", "strict": true}},
  {"file": "genesis.txt", "options": {}, "fresh": true},
  {"file": "picture.png", "options": {}, "fails": "does not look like text"},
  {"file": "genesis.txt", "options": {"bookmark": "("}, "fails": "the bookmark pattern '('"},
  {"file": "-x.txt", "options": {}},
  {"file": "--help.txt", "options": {"title": "Help"}},
  {"file": "-k.pdb", "options": {"to": "epub"}, "described": "PalmDOC"},
  {"file": "one.txt", "options": {}, "what": "1 byte"},
  {"file": "empty.txt", "options": {}, "loss": "the text is empty"},
  {"file": "genesis.txt", "options": {"bookmark": "^"}, "loss": "4,609 bookmarks dropped"},
  {"file": "genesis.txt", "options": {"bookmark": "^zzzq"}, "loss": "matched no line"},
  {"file": "japanese.txt", "options": {"encoding": "UTF-8"}},
  {"file": "japanese.pdb", "options": {"to": "txt", "import-encoding": "UTF-8"}},
  {"file": "gbk.txt", "options": {"input-encoding": "GBK"}, "inputEncoding": "GBK"},
  {"file": "picture.pdb", "options": {}, "notDatabase": true},
  {"file": "mobi.pdb", "options": {}, "otherKind": "a Mobipocket book"},
  {"file": "koi8.html", "options": {"input-encoding": "KOI8-R"}, "inputEncoding": "KOI8-R"},
  {"file": "genesis.epub", "options": {"input-encoding": "WINDOWS-1251"}, "inputEncoding": null},
  {"file": "genesis.pdb", "options": {"to": "epub", "import-paragraphs": "line"}, "keep": true},
  {"file": "cyrillic.txt", "options": {"encoding": "WINDOWS-1252"}, "losses": {"count": 320}}
]
EOF
python3 -u -m http.server --bind 127.0.0.1 0 --directory "$site" >"$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 50); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || { echo "test-web.sh: the web server did not start" >&2; exit 1; }
node tests/web/browser_test.js "http://127.0.0.1:$port/index.html?selftest" \
  build-wasm/web-test/page.png build-wasm/web-test/page-narrow.png --batch "$library" \
  --library "$books" --site build-wasm/web --text "$inputs/genesis.txt" >"$work/results.json"
if ! python3 - "$work/results.json" "$inputs" "$native" "$work" <<'EOF'
import base64, hashlib, json, os, re, shutil, subprocess, sys, time
results_file, inputs, native, work = sys.argv[1:5]
report = json.load(open(results_file))
selftest = report['results']
failures = 0
def fail(text):
    global failures
    failures += 1
    print('FAIL: ' + text, file=sys.stderr)
for problem in report['problems']:
    fail('the page: ' + problem)
# axe-core over the page in each state the test shows it in: no violation.
# The parts each state shows (and the outcome's class, a warning or an error).
states = [run['state'] for run in report['axe']]
shows = [['result', 'preview'], ['result', 'messages', 'find-set', 'warning'], ['messages', 'info', 'error'],
         [], ['batch']]
if len(states) != 5 or any(run['passes'] == 0 for run in report['axe']):
    fail('axe ran over %s, not the 5 states of the page, or checked nothing: %s'
         % (states, [(run['state'], run['passes']) for run in report['axe']]))
else:
    for run, want in zip(report['axe'], shows):
        missing = [part for part in want if part not in run['shown']]
        if missing:
            fail('axe\'s state "%s" did not show %s: %s' % (run['state'], missing, run['shown']))
for run in report['axe']:
    for v in run['violations']:
        fail('axe %s, %s: %s (%s, %s): %s' % (run['version'], run['state'], v['id'], v['impact'], v['help'],
             '; '.join(n['target'] for n in v['nodes'])))
        for n in v['nodes']:
            print('    %s: %s' % (n['target'], ' '.join((n['summary'] or '').split())), file=sys.stderr)
if report['axe'] and not any(run['violations'] for run in report['axe']):
    print('  axe %s: no violation, in %s' % (report['axe'][0]['version'], '; '.join(states)))
# The keyboard: the file input is no Tab stop of its own; the drop zone is,
# and shows that it has the focus.
stops = report['tabStops']
if any(stop['id'] == 'file' for stop in stops):
    fail('the hidden file input is a Tab stop: %s' % stops)
elif not stops or stops[0]['id'] != 'drop' or stops[0]['outline'] in ('', 'none'):
    fail('the first Tab stop should be the drop zone, with a visible focus: %s' % stops)
else:
    print('  keyboard: Tab stops %s; the drop zone shows its focus (%s)'
          % (', '.join(s['id'] or s['tag'] for s in stops), stops[0]['outline']))
def native_run(args, cwd):
    """The page's command in the Linux tool, quiet (no progress bar)."""
    return subprocess.run([native, args[0], '-q'] + args[1:], cwd=cwd, check=True, stderr=subprocess.DEVNULL)
option_words = re.compile(r"--[a-z]|Try 'palmdoc|^palmdoc: ")
for r in selftest['results']:
    args = r['args']
    case = r['case']
    shown = 'palmdoc ' + ' '.join(args)
    # The page's words: no option of the command line, no hint of its help.
    for said in (r['outcome'], r['described']['outcome']):
        if option_words.search(said):
            fail(shown + ': the headline is in the command line\'s words: ' + said)
    # The file's name is the last word, after "--": a name that starts
    # with "-" is a name.
    if args[-2:] != ['--', r['name']]:
        fail(shown + ': the file\'s name is not passed after "--"')
    if case.get('what'):
        if case['what'] not in r['described']['what']:
            fail(shown + ': the file is described as %r, not with %r' % (r['described']['what'], case['what']))
        else:
            print('  described: ' + r['described']['what'])
    if case.get('described'):
        d = r['described']
        if d['outcomeIsError'] or not d['infoShown']:
            fail(shown + ': a database named %s should be described: %s' % (r['name'], d['outcome']))
        else:
            print('  a name that starts with "-" described: %s (%s)' % (r['name'], ', '.join(d['infoRows'][:3])))
    if case.get('loss'):
        if r['status'] != 0 or not r['outcomeIsWarning'] or case['loss'] not in r['outcome']:
            fail(shown + ': a loss should be a warning with %r, got: %s' % (case['loss'], r['outcome']))
        else:
            print('  loss as a warning: ' + r['outcome'])
    if case.get('fresh'):
        carried = [a for a in args if a in ('--salvage', '--bookmark', '--paragraphs', '--strict', '--title')]
        encoding = args[args.index('--encoding') + 1]
        if carried or encoding != 'auto':
            fail(shown + ': settings of an earlier file carried over: %s' % (carried or [encoding]))
        else:
            print('  fresh settings: ' + shown)
    if case.get('damaged'):
        if r['status'] == 0 or not r['outcomeIsError'] or 'damaged' not in r['outcome']:
            fail(shown + ': a damaged database should fail with a clear message, got: ' + r['outcome'])
        elif 'damaged' not in r['described']['outcome'] or not r['described']['outcomeIsError']:
            fail(shown + ': chosen, a damaged database should be described with its damage, got: '
                 + r['described']['outcome'])
        else:
            print('  clear message: ' + r['outcome'])
        continue
    if case.get('fails'):
        # The error, not the hint after it: the last line but a usage
        # error's "Try 'palmdoc export --help'.".
        lines = [line for line in r['messages'].strip().splitlines() if not line.startswith("Try 'palmdoc")]
        last = lines[-1] if lines else ''
        if (r['status'] == 0 or not r['outcomeIsError'] or case['fails'] not in r['outcome']
                or r['outcome'].split(':')[1].strip() not in last):
            fail(shown + ': the headline should be the error (%s), got: %s' % (last, r['outcome']))
        else:
            print('  error as the headline: ' + r['outcome'])
        continue
    if case.get('notDatabase'):
        d = r['described']
        if d['infoShown'] or not d['outcomeIsError'] or 'not a PalmDOC database' not in d['outcome']:
            fail(shown + ': a file that is no database: table shown %s, headline %s' % (d['infoShown'], d['outcome']))
        elif r['status'] == 0 or 'not a PalmDOC database' not in r['outcome']:
            fail(shown + ': converting it should fail with the tool\'s message, got: ' + r['outcome'])
        else:
            print('  no database, no table: ' + d['outcome'])
        continue
    if case.get('otherKind'):
        d = r['described']
        if not d['infoShown'] or 'kind' not in d['infoRows'] or case['otherKind'] not in d['outcome']:
            fail(shown + ': a database of another kind should be named: rows %s, headline %s' % (d['infoRows'], d['outcome']))
        elif 'compression' in d['infoRows']:
            fail(shown + ': PalmDOC rows shown for a database of another kind: %s' % d['infoRows'])
        else:
            print('  another kind named: ' + d['outcome'])
        continue
    if 'inputEncoding' in case:
        want = case['inputEncoding']
        given = args[args.index('--input-encoding') + 1] if '--input-encoding' in args else None
        offered = 'input-encoding' in r.get('optionsShown', [])
        if given != want or offered != (want is not None):
            fail(shown + ': the text\'s character set: control shown %s, passed %s; want %s'
                 % (offered, given, want))
        else:
            print('  the text\'s set as chosen (%s): %s' % (want or 'none taken', shown))
    if case.get('losses'):
        want = case['losses']
        count = '{:,}'.format(want['count'])
        if not r['outcomeIsWarning'] or count not in r['outcome'] or not r['findSetShown']:
            fail(shown + ': losses should be a warning with the count %s and the search for a set offered: %s'
                 % (count, r['outcome']))
        elif r['encodingSuggested'] or r['encodingAfter'] != 'WINDOWS-1252':
            fail(shown + ': the menu changed unasked: %s' % r['encodingAfter'])
        else:
            print('  losses as a warning, the search offered: ' + r['outcome'])
    if r['status'] != 0:
        fail(shown + ': status %d: %s' % (r['status'], r['outcome']))
        continue
    if not r['progressHidden']:
        fail(shown + ': the progress bar is still shown after the conversion')
    if r['file'] == 'polish.txt' and 'WINDOWS-1252' in args:
        if not r['outcomeIsWarning']:
            fail(shown + ': replaced characters should make the outcome a warning: ' + r['outcome'])
        # No transliteration in the browser: the characters are replaced by
        # "?", and the page says so.
        if "became '?'" not in r['messages']:
            fail(shown + ': the replaced characters were not reported: ' + r['messages'])
        else:
            print('  browser only: %s: %s' % (shown, r['messages'].splitlines()[0]))
        continue
    run = os.path.join(work, 'page-native')
    shutil.rmtree(run, ignore_errors=True)
    shutil.copytree(inputs, run)
    started = time.monotonic()
    native_run(args, run)
    native_ms = (time.monotonic() - started) * 1000
    digest = hashlib.sha256(open(os.path.join(run, r['output']), 'rb').read()).hexdigest()
    if digest != r['sha256']:
        fail(shown + ': the page made other bytes than the Linux tool')
    else:
        print('  same: %s  (page %.0f ms, %.0f ms with the start of the instance; Linux tool %.0f ms; %d bytes)'
              % (shown, r['ms'], r['wallMs'], native_ms, r['size']))
    if r.get('base64'):
        path = os.path.join(work, 'page-' + r['output'])
        open(path, 'wb').write(base64.b64decode(r['base64']))
        check = subprocess.run(['java', '-jar', '/usr/share/java/epubcheck.jar', '-q', path],
                               capture_output=True, text=True)
        if check.returncode != 0:
            fail('epubcheck on the page\'s EPUB: ' + check.stdout + check.stderr)
        else:
            print('  epubcheck: the page\'s EPUB has no errors')
if not any(r['infoShown'] and r['bookmarksShown'] > 0 for r in selftest['results'] if r['file'] == 'genesis.pdb'):
    fail('the page did not show the database\'s header and bookmarks')

# One file's results stay on its panel: the search for a set runs only
# when asked, and another file chosen meanwhile ends it.
leak = selftest['leak']
if leak['afterLossy']['trialsAfter'] != 0 or not leak['afterLossy']['findSetShown']:
    fail('a lossy conversion should run no trial unasked, and offer the search: %s' % leak['afterLossy'])
elif any(leak[k]['outcome'] or leak[k]['outcomeIsWarning'] or leak[k]['encodingSuggested'] or leak[k]['encoding'] != 'auto'
         for k in ('rightAfter', 'later')):
    fail('the first file\'s results reached the next file\'s panel: %s' % leak)
elif leak['asked']['trialsAfter'] == 0 or leak['asked']['encoding'] != 'WINDOWS-1251' or not leak['asked']['encodingSuggested'] or '320' not in leak['asked']['outcome']:
    fail('the search, asked for, should set the menu to WINDOWS-1251: %s' % leak['asked'])
else:
    print('  no leak: the next file\'s panel stays its own; asked, the search suggests: ' + leak['asked']['outcome'])

# Every set a book may be written in is in both menus; the tool takes
# every set of the menus.
sets = selftest['sets']
for menu in ('input-encoding', 'encoding', 'import-encoding'):
    missing = [s for s in sets['bookSets'] if s not in sets['menus'][menu]
               and s not in sets['browserCannotRead' if menu == 'input-encoding' else 'browserCannotWrite']]
    if missing:
        fail('the menu %s lacks %s' % (menu, missing))
for refused in sets['refused']:
    fail('the tool refuses a set of the menus: ' + refused)
for taken in sets['taken']:
    fail('the browser build now takes %s: put it back in the menus' % taken)
if not sets['refused'] and not sets['taken']:
    print('  sets: %d in the text\'s menu, %d in each book menu, every one taken; left out, as the browser build'
          ' fails on them: books in %s, texts in %s'
          % (len(sets['menus']['input-encoding']) - 1, len(sets['menus']['encoding']) - 1,
             ', '.join(sets['browserCannotWrite']), ', '.join(sets['browserCannotRead'])))

# A look at the book: its first pages, its bookmarks a list that leads there.
pv = selftest['preview']
if not pv['shown'] or len(pv['marks']) != 50 or not pv['start'].startswith('Ge1:1 In the beginning'):
    fail('the preview: shown %s, %d bookmarks, starts %r' % (pv['shown'], len(pv['marks']), pv['start'][:40]))
elif pv['placeTop'] is None or abs(pv['placeTop']) > 2 or not pv['lineAtPlace'].startswith('Ge3:1 ') or pv['scrollTop'] <= 0:
    fail('the preview: the bookmark Ge3 should scroll the text to its line: %s' % pv)
else:
    print('  preview: %s...; %d bookmarks (%d within the pages shown); Ge3 leads to %r'
          % (pv['start'][:30], len(pv['marks']), pv['enabled'], pv['lineAtPlace'][:30]))
for region in selftest['regions']:
    if region['tabIndex'] != 0 or not region['label']:
        fail('a scrolling region the keyboard cannot reach: %s' % region)
if len(selftest['description']) < 50:
    fail('no description for search engines: %r' % selftest['description'])

# A folder of mixed files: a line a file, the ZIP's entries (folders kept)
# byte for byte the Linux tool's outputs.
import io, zipfile
b = report['batch']
library = os.path.join(work, 'library')
archive = zipfile.ZipFile(io.BytesIO(base64.b64decode(b['zip'])))
top = os.path.basename(library) + '/'
names = sorted(name[len(top):] if name.startswith(top) else name for name in archive.namelist())
rows = {row['path'].split('/', 1)[1]: row for row in b['rows']}
expected = {}
for rel, row in rows.items():
    if row['result']:
        expected[row['result'].split('/', 1)[1]] = (rel, row)
if sorted(expected) != names:
    fail('the ZIP holds %s, the rows made %s' % (names, sorted(expected)))
for entry, (rel, row) in sorted(expected.items()):
    run = os.path.join(work, 'batch-native')
    shutil.rmtree(run, ignore_errors=True)
    shutil.copytree(os.path.dirname(os.path.join(library, rel)), run)
    native_run(row['args'], run)
    made = open(os.path.join(run, os.path.basename(entry)), 'rb').read()
    if entry not in names or archive.read(top + entry) != made:
        fail('batch: the ZIP\'s %s is not the Linux tool\'s' % entry)
want = {'damaged.pdb': 'failed', 'picture.png': 'skipped', 'sub/-x.txt': 'converted', 'sub/deeper/genesis.pdb': 'converted',
        'other/polish.txt': 'converted'}
for rel, status in want.items():
    if not rows.get(rel, {}).get('status', '').startswith(status):
        fail('batch: %s should be %s: %s' % (rel, status, rows.get(rel)))
if names and not failures:
    print('  batch: %d files, %s; the ZIP\'s %d entries are the Linux tool\'s: %s'
          % (len(rows), b['summary'], len(names), ', '.join(names)))

# A library of 300 books of 1 MB: the memory of the whole browser while it
# converts them all and makes the ZIP.
lib = report['library']
# The workers run as many at once as the machine has cores, each a module
# instance of its own: 551 to 932 MB more were measured on 8 and 15 cores.
limit = 1536 * 1024 ** 2
mb = lambda n: '%.0f MB' % (n / 1024 / 1024)
if lib['converted'] != 300:
    fail('the library: %d of 300 converted: %s' % (lib['converted'], lib['summary']))
elif lib['peak'] - lib['before'] > limit:
    fail('the library: Chromium took %s more at most, over %s' % (mb(lib['peak'] - lib['before']), mb(limit)))
else:
    # The Linux tool's batch of the same folder, for the time beside the
    # page's (a figure, not a check).
    run = os.path.join(work, 'library-native')
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    started = time.time()
    subprocess.run([native, 'export', '-q', '-d', run, '-r', os.path.join(work, 'books')], check=True,
                   stderr=subprocess.DEVNULL)
    native_seconds = time.time() - started
    print('  library: %d books, %s in all, ZIP %s: Chromium\'s processes %s before, %s at most (at most %s more,'
          ' limit %s); page heap %s; %.1f s in the page, %.1f s the Linux tool\'s batch'
          % (lib['converted'], mb(lib['inputBytes']), mb(lib['zipSize']), mb(lib['before']), mb(lib['peak']),
             mb(lib['peak'] - lib['before']), mb(limit),
             mb(lib['heap']) if lib['heap'] else '?', lib['seconds'], native_seconds))

# Offline: kept on the first visit, installable, and converting with the
# server gone, the page loaded before and reloaded after.
off = report['offline']
run = os.path.join(work, 'offline-native')
shutil.rmtree(run, ignore_errors=True)
os.makedirs(run)
shutil.copy(os.path.join(inputs, 'genesis.txt'), os.path.join(run, '-offline.txt'))
native_run(['export', '-o', '-offline.pdb', '--encoding', 'auto', '--input-encoding', 'auto', '--', '-offline.txt'], run)
digest = hashlib.sha256(open(os.path.join(run, '-offline.pdb'), 'rb').read()).hexdigest()
if off['kept'] != 'activated' or off['installabilityErrors'] or off['manifestErrors']:
    fail('offline: kept %s, installability %s, manifest %s' % (off['kept'], off['installabilityErrors'], off['manifestErrors']))
for step in ('first', 'second'):
    if off[step]['status'] != 0 or off[step]['sha256'] != digest:
        fail('offline: the %s conversion with the server gone: %s' % (step, off[step]))
if off['first']['sha256'] == digest == off['second']['sha256']:
    print('  offline: kept on the first visit, installable; with the server gone it converts, before and after a reload'
          ' (the Linux tool\'s bytes)')
sys.exit(1 if failures else 0)
EOF
then
  failures=$((failures + 1))
fi
echo "  screenshots: build-wasm/web-test/page.png (1280 wide), page-narrow.png (390x844)"
if [[ $failures -ne 0 ]]; then
  echo "test-web.sh: $failures failure(s)" >&2
  exit 1
fi
echo "test-web.sh: all passed"
