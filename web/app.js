// The page: files are chosen or dropped, their options are set, and palmdoc
// (in worker.js, one worker a command) converts them. One file gets a panel
// of its own (its database described by palmdoc info as soon as it is
// chosen, its result offered as a download, a look at the book's text);
// several files, or a folder with its subfolders, become a batch: a line a
// file, overall progress, a cancel, and one ZIP that keeps the folder tree.
// sw.js keeps the whole site on this computer, so that the page, once
// opened, converts with the network off.
//
// index.html?selftest runs the conversions listed in selftest/cases.json
// through the same steps as a user's and leaves the answers in
// window.selftest (a promise), for the headless-browser test.
'use strict';

const $ = (id) => document.getElementById(id);

// --- the workers -------------------------------------------------------------

// Each command runs in a worker of its own, as many at once as the
// computer has cores; a command past that waits for a free worker. A
// cancelled command's worker is ended (nothing of it can reach the page)
// and a new one takes its place.
const poolSize = Math.max(1, Math.min(navigator.hardwareConcurrency || 2, 32));
const slots = []; // {worker, job}
const waiting = [];
let nextId = 1;
let trialsRun = 0; // for the self-test: no trial runs unasked

function startSlot() {
  const slot = { worker: new Worker('worker.js'), job: null };
  slot.worker.onmessage = (event) => {
    const message = event.data;
    const job = slot.job;
    if (!job || message.id !== job.id) return;
    if (message.done) {
      slot.job = null;
      job.finish(message);
      dispatch();
    } else {
      job.onProgress(message.progress, message.label);
    }
  };
  slot.worker.onerror = (event) => {
    event.preventDefault();
    const job = slot.job;
    dropSlot(slot);
    if (job) job.finish({ done: true, status: -1, stdout: '', stderr: 'the converter failed: ' + event.message + '\n', files: {} });
    dispatch();
  };
  slots.push(slot);
  return slot;
}

function dropSlot(slot) {
  slot.worker.terminate();
  slots.splice(slots.indexOf(slot), 1);
}

function dispatch() {
  while (waiting.length) {
    const slot = slots.find((s) => !s.job) || (slots.length < poolSize ? startSlot() : null);
    if (!slot) return;
    const job = waiting.shift();
    slot.job = job;
    if (job.outputs.length === 0 && job.args.includes('trial.pdb')) trialsRun += 1;
    slot.worker.postMessage({ id: job.id, args: job.args, inputs: job.inputs, outputs: job.outputs, times: job.times },
      job.transfer);
  }
}

// Runs `palmdoc ARGS...` over inputs ({name: Uint8Array}, handed over to
// the worker: pass copies of bytes still needed) and answers {status,
// stdout, stderr, files, ms}, or {cancelled: true} when signal aborts it.
function runCommand(args, inputs, outputs, { onProgress = () => {}, times = {}, signal } = {}) {
  return new Promise((resolve) => {
    if (signal && signal.aborted) return resolve({ cancelled: true, status: -1, stdout: '', stderr: '', files: {} });
    const job = {
      id: nextId++, args, inputs, outputs, times, onProgress,
      transfer: Object.values(inputs).map((bytes) => bytes.buffer),
      finish: (answer) => {
        if (signal) signal.removeEventListener('abort', abort);
        resolve(answer);
      },
    };
    const abort = () => {
      const queued = waiting.indexOf(job);
      if (queued >= 0) waiting.splice(queued, 1);
      const slot = slots.find((s) => s.job === job);
      if (slot) dropSlot(slot);
      job.finish({ cancelled: true, status: -1, stdout: '', stderr: '', files: {} });
      dispatch();
    };
    if (signal) signal.addEventListener('abort', abort);
    waiting.push(job);
    dispatch();
  });
}

// The first worker starts at once and compiles the module, so that the
// first command does not wait for it (nor for the network).
window.addEventListener('load', () => { if (!slots.length) startSlot().worker.postMessage({ warm: true }); });

// --- offline -----------------------------------------------------------------

function activated(worker) {
  return worker.state === 'activated' ? Promise.resolve(worker.state) : new Promise((resolve) => {
    worker.addEventListener('statechange', () => { if (worker.state === 'activated') resolve(worker.state); });
  });
}

// sw.js keeps every file of the site; window.offlineReady says when the
// page is in its hands (for the test, and the footer).
window.offlineReady = 'serviceWorker' in navigator
  ? navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then((registration) =>
    (navigator.serviceWorker.controller ? Promise.resolve()
      : new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true })))
      .then(() => activated(registration.active)))
    .then((state) => { $('offline-state').dataset.ready = state; return state; })
  : Promise.resolve('none');

// --- the tables of formats and sets ---------------------------------------------

// The formats the tool reads and the sets a book may be written in, from
// its own tables (formats.json, which the build writes with palmdoc
// --formats-json): the files the chooser offers, the options each format
// takes, the menus of sets.
const formats = fetch('formats.json').then((response) => {
  if (!response.ok) throw new Error('formats.json: ' + response.status + ' ' + response.statusText);
  return response.json();
});
// The Palm OS databases (import reads any name; these are theirs).
const databaseExtensions = ['pdb', 'prc'];

// The page's names for the sets; a set without one is shown by its name.
const setNames = {
  'WINDOWS-1252': 'Western (Windows-1252)', 'WINDOWS-1250': 'Central European (Windows-1250)',
  'WINDOWS-1251': 'Cyrillic (Windows-1251)', 'WINDOWS-1253': 'Greek (Windows-1253)',
  'WINDOWS-1254': 'Turkish (Windows-1254)', 'WINDOWS-1257': 'Baltic (Windows-1257)',
  'WINDOWS-1255': 'Hebrew (Windows-1255)', 'WINDOWS-1256': 'Arabic (Windows-1256)',
  'KOI8-R': 'Cyrillic (KOI8-R)', 'ISO-8859-3': 'South European (ISO 8859-3)',
  'ISO-8859-4': 'North European (ISO 8859-4)', 'ISO-8859-10': 'Nordic (ISO 8859-10)',
  'ISO-8859-13': 'Baltic (ISO 8859-13)', 'ISO-8859-14': 'Celtic (ISO 8859-14)',
  'ISO-8859-16': 'Romanian (ISO 8859-16)', 'UTF-8': 'Unicode (UTF-8)',
  'SHIFT_JIS': 'Japanese (Shift_JIS)', 'GBK': 'Simplified Chinese (GBK)', 'GB18030': 'Chinese (GB18030)',
  'BIG5': 'Traditional Chinese (Big5)', 'EUC-KR': 'Korean (EUC-KR)',
  'ISO-8859-1': 'Latin-1 (ISO 8859-1)', 'ISO-8859-2': 'Central European (ISO 8859-2)',
  'ISO-8859-5': 'Cyrillic (ISO 8859-5)', 'ISO-8859-7': 'Greek (ISO 8859-7)', 'ISO-8859-9': 'Turkish (ISO 8859-9)',
  'ISO-8859-15': 'Western (ISO 8859-15)', 'KOI8-U': 'Ukrainian (KOI8-U)', 'CP866': 'Cyrillic (DOS 866)',
  'EUC-JP': 'Japanese (EUC-JP)', 'UTF-16': 'Unicode (UTF-16)',
};
// A text may be in any set a book may be, and in these besides.
const textOnlySets = ['UTF-16', 'ISO-8859-1', 'ISO-8859-2', 'ISO-8859-5', 'ISO-8859-7', 'ISO-8859-9',
  'ISO-8859-15', 'KOI8-U', 'CP866', 'EUC-JP'];
// What the browser's build of the tool cannot do yet, though the Linux
// tool can (its C library's iconv lacks them, or the tool fails on them):
// the menus leave these out rather than offer a set that fails. The
// browser test checks that each still fails there.
const browserCannotWrite = ['GBK', 'GB18030', 'BIG5', 'EUC-KR'];
const browserCannotRead = [];

function setName(set) {
  return setNames[set] || set;
}

function fillSets(select, sets) {
  for (const set of sets) select.add(new Option(setName(set), set));
}

formats.then((table) => {
  const extensions = table.readers.flatMap((reader) => reader.extensions).concat(databaseExtensions);
  $('file').accept = extensions.map((extension) => '.' + extension).join(',');
  const bookSets = table.book_sets.filter((set) => !browserCannotWrite.includes(set));
  const textSets = table.book_sets.concat(textOnlySets).filter((set) => !browserCannotRead.includes(set));
  // UTF-8 first among a text's sets: most texts today are.
  fillSets($('input-encoding'), ['UTF-8'].concat(textSets.filter((set) => set !== 'UTF-8')));
  fillSets($('encoding'), bookSets);
  fillSets($('import-encoding'), bookSets);
}, (error) => showOutcome('error', 'The page could not load its list of formats (' + error.message + ').', ''));

// --- words ---------------------------------------------------------------------

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

// A name the in-memory file system takes: no folders, not empty.
function safeName(name) {
  const cleaned = name.replace(/[\/\\\0]/g, '_').replace(/^\.+/, '');
  return cleaned || 'file';
}

function formatSize(bytes) {
  if (bytes === 1) return '1 byte';
  if (bytes < 1024) return bytes + ' bytes';
  if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' KB';
  return (bytes / 1024 / 1024).toFixed(1) + ' MB';
}

function count(n, one, many) {
  return n.toLocaleString('en') + ' ' + (n === 1 ? one : many);
}

// The tool's option names, as the page's controls are called.
const controls = {
  '--input-encoding': 'the “Text\'s character set” menu',
  '--encoding': 'the “Book\'s character set” menu',
  '--bookmark': 'the bookmark pattern',
  '--paragraphs': 'the “Paragraphs” menu',
  '--salvage': '“import what can be read”',
  '--strict': '“stop at a character the book\'s set cannot hold”',
  '--title': 'the title',
};
const phrases = [
  [/\(--salvage imports what can be read\)/g, '(tick “import what can be read” to salvage it)'],
  [/--salvage imports what can be read/g, 'tick “import what can be read” to salvage it'],
  [/--encoding chooses the book's character set/g, 'the “Book\'s character set” menu chooses another'],
  [/--input-encoding gives the text's character set/g, 'the “Text\'s character set” menu gives it'],
  [/--(input-encoding|encoding) (gives|names) (it|the set|another)(?: if that is wrong)?/g,
    (all, option, verb, what) => controls['--' + option] + ' ' + verb + ' ' + what],
  [/'palmdoc info' lists the records/g, 'the table of the database lists them'],
  [/--(input-encoding|encoding|bookmark|paragraphs|salvage|strict|title)\b/g, (option) => controls[option]],
];

// A line of the tool's, in the page's words: no program name, no option.
function inPageWords(line) {
  let text = line.replace(/^palmdoc: (?:(?:export|import|info): )?/, '');
  for (const [pattern, words] of phrases) text = text.replace(pattern, words);
  return text;
}

// The messages of a command, one a line, without the hint that ends a
// usage error ("Try 'palmdoc export --help'.").
function messageLines(stderr) {
  return (stderr || '').split('\n').filter((line) => line.trim() !== '' && !/^Try 'palmdoc\b.*--help'\.$/.test(line));
}

// A failure's headline: its error, the last of its messages.
function errorOf(stderr) {
  const lines = messageLines(stderr);
  return lines.length ? inPageWords(lines[lines.length - 1]) : '';
}

// What a command that worked says besides: notices (the set a text was
// read as, the set or paragraph rule chosen from it) and losses (all
// else: characters replaced, bookmarks dropped, an empty text, a pattern
// that matched nothing, a title cut, damage salvaged, ...).
const notices = [/: (?:text )?read as /, /: --paragraphs auto chose /, /: (?:book|output) set \S+, chosen from the text/,
  /: the last line has no line end; the book's has one/];

function lossesOf(stderr) {
  return messageLines(stderr).filter((line) => !notices.some((notice) => notice.test(line))).map(describeLoss);
}

// A loss, with its count where it has one.
function describeLoss(line) {
  let found = /: (\d+) characters? ha(?:s|ve) no form in ([^:]+): /.exec(line);
  if (found) {
    const n = Number(found[1]);
    return { kind: 'characters', count: n, set: found[2],
      text: count(n, 'character', 'characters') + ' became “?” or a look-alike: ' + setName(found[2]) + ' cannot hold ' + (n === 1 ? 'it' : 'them') };
  }
  found = /: (\d+) (?:lines matched --bookmark|headings would be bookmarks); a PalmDOC database keeps (\d+) bookmarks, so the last (\d+) were dropped/.exec(line);
  if (found) {
    const n = Number(found[3]);
    return { kind: 'bookmarks', count: n,
      text: count(n, 'bookmark', 'bookmarks') + ' dropped: ' + count(Number(found[1]), 'place asks', 'places ask') +
        ' for one, and a PalmDOC database keeps ' + found[2] };
  }
  found = /: --bookmark '(.*)' matched no line/.exec(line);
  if (found) return { kind: 'bookmarks', count: 0, text: 'the bookmark pattern “' + found[1] + '” matched no line: the book has no bookmarks' };
  if (/: the text is empty/.test(line)) return { kind: 'empty', count: 0, text: 'the text is empty: the book holds no text, and some readers refuse such a file' };
  return { kind: 'other', text: inPageWords(line) };
}

function lossesHeadline(losses) {
  return 'Converted, with ' + count(losses.length, 'loss', 'losses') + ': ' + losses.map((loss) => loss.text).join('; ') + '.';
}

// --- the chosen file ---------------------------------------------------------

let chosen = null; // {name, base, extension, bytes, modified, database, reader, abort}
let mode = 'none'; // 'single' or 'batch'

// The reader the tool takes for a file of this extension: the row that
// lists it, else plain text (the table's first).
function readerFor(readers, extension) {
  return readers.find((reader) => reader.extensions.includes(extension)) || readers[0];
}

// A file as the commands see it: its name in the in-memory file system,
// its kind, and the names of what it becomes.
// The extension a reader takes at the end of name, the longest first, as
// the tool chooses (book.fb2.zip is FictionBook, not a zip of something),
// else what follows the last dot.
function readerExtensionOf(name, readers) {
  const lower = name.toLowerCase();
  let found = '';
  for (const reader of readers)
    for (const extension of reader.extensions)
      if (extension.length > found.length && lower.endsWith('.' + extension) &&
          lower.length > extension.length + 1)
        found = extension;
  return found || extensionOf(name);
}

async function describeFile(name) {
  const fileName = safeName(name);
  const { readers } = await formats;
  const extension = readerExtensionOf(fileName, readers);
  const base = extension ? fileName.slice(0, -(extension.length + 1)) : fileName;
  return { name: fileName, base, extension, database: databaseExtensions.includes(extension), reader: readerFor(readers, extension) };
}

// Everything under way for the last file or batch ends: a command of it
// can no longer change the page.
function endWork() {
  if (chosen) chosen.abort.abort();
  if (batch) batch.abort.abort();
  chosen = null;
  batch = null;
  $('cancel').hidden = true;
  $('progress').hidden = true;
}

function showOptions(database, texts) {
  $('export-options').hidden = !texts;
  $('import-options').hidden = !database;
  // Each file starts from the usual settings (the page says so): nothing of
  // the last file's, the salvage box least of all, is applied unseen.
  $('export-options').reset();
  $('import-options').reset();
  $('encoding').classList.remove('suggested');
}

async function selectFile(name, bytes, modified) {
  endWork();
  const file = Object.assign(await describeFile(name), { bytes, modified, abort: new AbortController() });
  chosen = file;
  mode = 'single';
  document.body.classList.remove('batch-mode');
  $('chosen').hidden = false;
  $('batch').hidden = true;
  $('chosen-name').textContent = file.name;
  $('chosen-what').textContent = formatSize(bytes.length) +
    (file.database ? ' — a PalmDOC database' : ' — becomes a PalmDOC database');
  $('chosen-hint').textContent = 'Each file starts from the usual settings.';
  showOptions(file.database, !file.database);
  // The options of the export that the file's format does not take are not shown.
  for (const element of $('export-options').querySelectorAll('[data-option]'))
    element.hidden = !file.reader.options.includes(element.dataset.option);
  $('convert').textContent = 'Convert';
  $('convert').disabled = false;
  clearOutcome();
  $('info').hidden = true;
  if (file.database) await describeDatabase(file);
}

function timesOf(file) {
  return file.modified ? { [file.name]: file.modified } : {};
}

// --- palmdoc info --------------------------------------------------------------

async function readInfo(name, bytes, signal, times = {}) {
  const answer = await runCommand(['info', '--json', '--', name], { [name]: bytes }, [], { signal, times });
  let info = null;
  try {
    info = JSON.parse(answer.stdout.trim().split('\n')[0]);
  } catch (error) {
    // no JSON: the messages say why
  }
  return { answer, info };
}

async function describeDatabase(file) {
  const { answer, info } = await readInfo(file.name, file.bytes.slice(), file.abort.signal, timesOf(file));
  if (chosen !== file || answer.cancelled) return;
  if (!info) {
    showOutcome('error', errorOf(answer.stderr) || 'this file cannot be read', answer.stderr);
    return;
  }
  const problems = (info.problems || []).map(inPageWords);
  const size = formatSize(file.bytes.length);
  // Not a database at all (a picture renamed .pdb): no header to show, only
  // the tool's own message.
  if (!info.palmdoc && !info.database) {
    $('chosen-what').textContent = size + ' — not a Palm database';
    showOutcome('error', problems[0] || 'not a PalmDOC database', problems.slice(1).join('\n'));
    return;
  }
  const rows = [['name', info.name], ['type / creator', info.type + ' / ' + info.creator]];
  if (!info.palmdoc) {
    // A Palm database of another kind: what it is, and what reads it.
    $('chosen-what').textContent = size + ' — ' + (info.kind || 'a Palm database') + ', not PalmDOC';
    rows.push(['kind', info.kind || 'not one palmdoc knows'], ['records', info.records]);
  } else {
    rows.push(
      ['records', info.records], ['compression', info.compression === 2 ? 'PalmDOC' : info.compression === 1 ? 'none' : info.compression],
      ['text', formatSize(info.text_length) + ' in ' + count(info.text_records, 'record', 'records')],
      ['character set', setName(info.encoding) + (info.encoding_guessed ? ' (guessed)' : '')]);
    if (info.damaged_records && info.damaged_records.length) rows.push(['damaged records', info.damaged_records.join(', ')]);
    if (info.missing_records) rows.push(['missing records', info.missing_records]);
  }
  for (const warning of info.warnings || []) rows.push(['warning', inPageWords(warning)]);
  if (problems.length) rows.push(['problems', problems.join('; ')]);
  fillTable($('info-table').tBodies[0], rows);
  const marks = (info.bookmarks || []).map((mark) => [mark.name, mark.position]);
  fillTable($('bookmarks').tBodies[0], marks, true);
  $('bookmarks').hidden = marks.length === 0;
  $('no-bookmarks').hidden = marks.length !== 0;
  $('info').hidden = false;
  if (answer.status !== 0) {
    // The tool's message: why it is not PalmDOC, or the damage found.
    const headline = !info.palmdoc ? problems[0]
      : problems.length ? 'damaged PalmDOC database: ' + problems[0] + ' (tick “import what can be read” to salvage it)'
        : errorOf(answer.stderr);
    showOutcome('error', headline || 'the database cannot be read', answer.stderr);
  } else if (info.palmdoc) {
    showPreview(file, file.bytes, info);
  }
}

function fillTable(body, rows, numbersRight = false) {
  body.replaceChildren();
  for (const row of rows) {
    const tr = body.insertRow();
    row.forEach((value, column) => {
      const cell = tr.insertCell();
      cell.textContent = String(value);
      if (numbersRight && typeof value === 'number') cell.className = 'number';
    });
  }
}

// --- converting --------------------------------------------------------------

// The command for a file with the page's settings. The file's name comes
// last, after "--": a name that starts with "-" is a name, not an option.
function commandFor(file, { single = true } = {}) {
  if (file.database) {
    const extension = $('to').value;
    const output = file.base + '.' + extension;
    const args = ['import', '-o', output, '--encoding', $('import-encoding').value];
    if ($('import-paragraphs').value !== 'line') args.push('--paragraphs', $('import-paragraphs').value);
    if ($('salvage').checked) args.push('--salvage');
    return { args: args.concat('--', file.name), output };
  }
  const output = (file.base === file.name ? file.base + '-book' : file.base) + '.pdb';
  const args = ['export', '-o', output, '--encoding', $('encoding').value];
  // The options shown for the file's format, and only those.
  const takes = (option) => file.reader.options.includes(option);
  if (takes('input-encoding')) args.push('--input-encoding', $('input-encoding').value);
  if (single && $('title').value.trim()) args.push('--title', $('title').value.trim());
  if (takes('bookmark') && $('bookmark').value) args.push('--bookmark', $('bookmark').value);
  if (takes('paragraphs') && $('paragraphs').value !== 'line') args.push('--paragraphs', $('paragraphs').value);
  if ($('strict').checked) args.push('--strict');
  return { args: args.concat('--', file.name), output };
}

const mediaTypes = { pdb: 'application/vnd.palm', txt: 'text/plain;charset=utf-8', html: 'text/html;charset=utf-8', epub: 'application/epub+zip' };
let downloadUrl = null;

function blobOf(bytes, name) {
  return new Blob([bytes], { type: mediaTypes[extensionOf(name)] || 'application/octet-stream' });
}

async function convert() {
  if (mode === 'batch') return convertBatch();
  const file = chosen;
  if (!file) return null;
  const { args, output } = commandFor(file);
  clearOutcome();
  $('convert').disabled = true;
  $('progress').hidden = false;
  $('bar').value = 0;
  $('progress-label').textContent = 'starting';
  const started = performance.now();
  const answer = await runCommand(args, { [file.name]: file.bytes.slice() }, [output], {
    signal: file.abort.signal, times: timesOf(file),
    onProgress: (progress, label) => {
      if (progress < 0 || chosen !== file) return;
      $('bar').value = progress;
      $('progress-label').textContent = label.replace(/^palmdoc: /, '') + ' ' + progress + '%';
    },
  });
  answer.wallMs = performance.now() - started; // with the instance's start and the copies
  if (chosen !== file || answer.cancelled) return { args, output, answer, cancelled: true };
  $('progress').hidden = true;
  $('convert').disabled = false;
  const bytes = answer.status === 0 ? answer.files[output] : undefined;
  if (bytes) {
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(blobOf(bytes, output));
    $('download').href = downloadUrl;
    $('download').download = output;
    $('download').textContent = 'Download ' + output;
    $('result-size').textContent = '(' + formatSize(bytes.length) + ', ' + (answer.ms / 1000).toFixed(2) + ' s)';
    $('result').hidden = false;
    const losses = lossesOf(answer.stderr);
    if (losses.length) showOutcome('warning', lossesHeadline(losses), answer.stderr);
    else showOutcome('ok', 'Converted.', answer.stderr);
    // The set that loses nothing is looked for when asked, for this file.
    const lost = losses.find((loss) => loss.kind === 'characters');
    $('find-set').hidden = !lost || file.database;
    findSetFor = lost && !file.database ? { file, args, lost } : null;
    if (file.database) {
      if (output.endsWith('.txt')) showPreviewText(file, new TextDecoder().decode(bytes), null, null);
    } else {
      showPreview(file, bytes, null, bookSetOf(args, answer.stderr));
    }
  } else {
    // The error is the tool's last word; notices (the set it read, ...) come before it.
    showOutcome('error', errorOf(answer.stderr) || 'the conversion failed', answer.stderr);
  }
  return { args, output, answer, bytes };
}

// The set an export wrote its book in: the one named, else the one it
// says it chose from the text, else the first it tries.
function bookSetOf(args, stderr) {
  const named = args[args.indexOf('--encoding') + 1];
  if (named && named !== 'auto') return named;
  const found = /: book set (\S+), chosen from the text/.exec(stderr || '');
  return found ? found[1] : 'WINDOWS-1252';
}

// --- a set that loses nothing, when asked ----------------------------------------

let findSetFor = null; // {file, args, lost}
let trials = null; // the search under way (a promise), for the self-test

// Each set of the book's character set menu is tried on the same text
// (nothing is kept), a few at once; the menu is set to the one that loses
// fewest, marked. The trials belong to the file: choosing another ends them.
async function findSet() {
  const { file, args, lost } = findSetFor || {};
  if (!file || chosen !== file) return;
  const menu = $('encoding');
  const current = args[args.indexOf('--encoding') + 1];
  const sets = Array.from(menu.options, (option) => option.value).filter((value) => value !== current);
  $('find-set').hidden = true;
  $('convert').disabled = true;
  $('cancel').hidden = false;
  $('progress').hidden = false;
  $('bar').value = 0;
  let tried = 0;
  const label = () => { $('progress-label').textContent = 'trying the sets: ' + tried + ' of ' + sets.length; };
  label();
  const counts = new Map();
  const lanes = lanesFor(file.bytes.length);
  const queue = sets.slice();
  await Promise.all(Array.from({ length: Math.min(lanes, queue.length) }, async () => {
    while (queue.length && chosen === file && !file.abort.signal.aborted) {
      const set = queue.shift();
      const trial = args.slice();
      trial[trial.indexOf('--encoding') + 1] = set;
      trial[trial.indexOf('-o') + 1] = 'trial.pdb';
      const answer = await runCommand(trial, { [file.name]: file.bytes.slice() }, [], { signal: file.abort.signal, times: timesOf(file) });
      if (answer.cancelled) return;
      tried += 1;
      if (chosen === file) {
        $('bar').value = Math.round((100 * tried) / sets.length);
        label();
      }
      if (answer.status !== 0) continue;
      const losses = lossesOf(answer.stderr).filter((loss) => loss.kind === 'characters');
      counts.set(set, losses.reduce((sum, loss) => sum + loss.count, 0));
    }
  }));
  if (chosen !== file) return;
  $('progress').hidden = true;
  $('cancel').hidden = true;
  $('convert').disabled = false;
  if (file.abort.signal.aborted) return;
  // The fewest losses win; between equals, the menu's order, a named set
  // over "chosen from the text", so that the menu shows the set the book
  // will have.
  let best = { value: current, count: lost.count };
  for (const set of sets) {
    if (!counts.has(set)) continue;
    const n = counts.get(set);
    if (n < best.count || (n === best.count && best.value === 'auto')) best = { value: set, count: n };
  }
  let advice;
  if (best.value === current) {
    advice = 'No book\'s character set here holds more of them; ' + optionLabel(menu, current) + ' is kept.';
  } else {
    menu.value = best.value;
    menu.classList.add('suggested');
    advice = 'The book\'s character set menu now shows ' + optionLabel(menu, best.value) +
      (best.count === 0 ? ', which holds every one' : ', which loses ' + best.count.toLocaleString('en')) +
      ': convert again to use it.';
  }
  $('outcome').textContent += ' ' + advice;
}

function optionLabel(select, value) {
  const option = Array.from(select.options).find((o) => o.value === value);
  return option ? option.textContent : value;
}

// How many commands on a file of this size run at once: as many as the
// workers, within about 1 GB of the workers' memory (a command holds its
// input, its output and the tool's own memory, some 8 times the input).
const workerBudget = 1024 * 1024 * 1024;
function lanesFor(size) {
  return Math.max(1, Math.min(poolSize, Math.floor(workerBudget / (size * 8 + 32 * 1024 * 1024))));
}

// --- a look at the book ------------------------------------------------------------

const previewChars = 30000;

// The book's text as an import reads it back, its first pages, with its
// bookmarks as a list that leads to each. Runs for the file shown only.
async function showPreview(file, pdbBytes, info, bookSet) {
  const name = 'preview.pdb';
  if (!info) {
    const read = await readInfo(name, pdbBytes.slice(), file.abort.signal);
    if (chosen !== file || read.answer.cancelled || !read.info) return;
    info = read.info;
  }
  const set = bookSet || (mode === 'single' && file.database && $('import-encoding').value !== 'auto' ? $('import-encoding').value : info.encoding);
  const answer = await runCommand(['import', '-o', 'preview.txt', '--encoding', set, '--', name], { [name]: pdbBytes.slice() },
    ['preview.txt'], { signal: file.abort.signal });
  if (chosen !== file || answer.cancelled || answer.status !== 0) return;
  showPreviewText(file, new TextDecoder().decode(answer.files['preview.txt']), info.bookmarks || [], set);
}

// The offset in the text of a bookmark's position, a byte in the book's set.
function charOffsets(text, positions, set) {
  if (set !== 'UTF-8') return positions;
  const offsets = [];
  let bytes = 0;
  let index = 0;
  const sorted = positions.map((p, i) => [p, i]).sort((a, b) => a[0] - b[0]);
  for (const [position, i] of sorted) {
    while (index < text.length && bytes < position) {
      const code = text.codePointAt(index);
      bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
      index += code >= 0x10000 ? 2 : 1;
    }
    offsets[i] = index;
  }
  return offsets;
}

function showPreviewText(file, text, bookmarks, set) {
  if (chosen !== file) return;
  const shown = text.slice(0, previewChars);
  const marks = bookmarks || [];
  const offsets = charOffsets(text, marks.map((mark) => mark.position), set);
  const pre = $('preview-text');
  pre.replaceChildren();
  // The text cut at each bookmark within the pages shown, each piece a
  // place a bookmark leads to.
  const cuts = offsets.map((offset, i) => [offset, i]).filter(([offset]) => offset < shown.length).sort((a, b) => a[0] - b[0]);
  let at = 0;
  for (const [offset, i] of cuts) {
    pre.append(shown.slice(at, offset));
    const place = document.createElement('span');
    place.id = 'mark-' + i;
    place.className = 'mark';
    pre.append(place);
    at = offset;
  }
  pre.append(shown.slice(at));
  if (text.length > shown.length) pre.append('\n\n[…]');
  const list = $('preview-marks');
  list.replaceChildren();
  marks.forEach((mark, i) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'link';
    button.textContent = mark.name;
    if (offsets[i] < shown.length) {
      button.addEventListener('click', () => goToMark(i));
    } else {
      button.disabled = true;
      button.title = 'past the pages shown';
    }
    item.append(button);
    list.append(item);
  });
  $('preview-no-marks').hidden = marks.length !== 0;
  $('preview-what').textContent = (text.length > shown.length
    ? 'The first ' + count(shown.length, 'character', 'characters') + ' of ' + text.length.toLocaleString('en')
    : 'All ' + count(text.length, 'character', 'characters')) + (bookmarks ? ', and ' + count(marks.length, 'bookmark', 'bookmarks') : '') + '.';
  $('preview').hidden = false;
}

// A bookmark of the list: the text scrolls to its place.
function goToMark(i) {
  const pre = $('preview-text');
  const place = $('mark-' + i);
  if (!place) return;
  pre.scrollTop += place.getBoundingClientRect().top - pre.getBoundingClientRect().top;
  for (const element of pre.querySelectorAll('.mark.current')) element.classList.remove('current');
  place.classList.add('current');
}

// --- what the page says ------------------------------------------------------------

function clearOutcome() {
  $('outcome').textContent = '';
  $('outcome').className = '';
  $('result').hidden = true;
  $('messages').hidden = true;
  $('find-set').hidden = true;
  $('preview').hidden = true;
  findSetFor = null;
}

// The tool's messages (what was detected, transliterated, dropped) are
// always shown: nothing is changed without the user being told. kind: ok,
// warning (converted, with losses) or error (the headline is the error).
function showOutcome(kind, summary, messages) {
  $('outcome').textContent = summary;
  $('outcome').className = kind === 'ok' ? '' : kind;
  const text = (messages || '').trim();
  $('messages').textContent = text;
  $('messages').hidden = text === '';
}

// --- many files ------------------------------------------------------------------

let batch = null; // {items: [{file: File, path, row, ...}], abort, done (a promise)}

// A folder's files, with their paths under it, read recursively.
async function entriesOf(entry, prefix) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    return [{ file, path: prefix + file.name }];
  }
  const reader = entry.createReader();
  const children = [];
  for (;;) {
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!some.length) break;
    children.push(...some);
  }
  const lists = await Promise.all(children.map((child) => entriesOf(child, prefix + entry.name + '/')));
  return lists.flat();
}

// The files of a folder that palmdoc reads; the rest are listed as skipped.
async function readable(path, fromFolder) {
  const described = await describeFile(path.split('/').pop());
  const { readers } = await formats;
  const known = described.database || readers.some((reader) => reader.extensions.includes(described.extension));
  return !fromFolder || known;
}

async function takeFiles(list, fromFolder) {
  if (list.length === 1 && !fromFolder) {
    const { file } = list[0];
    const bytes = new Uint8Array(await file.arrayBuffer());
    await selectFile(file.name, bytes, file.lastModified);
    return;
  }
  if (!list.length) return;
  endWork();
  mode = 'batch';
  document.body.classList.add('batch-mode');
  list.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  const items = [];
  for (const { file, path } of list)
    items.push({ file, path, described: await describeFile(file.name), take: await readable(path, fromFolder) });
  const databases = items.some((item) => item.take && item.described.database);
  const texts = items.some((item) => item.take && !item.described.database);
  $('chosen').hidden = false;
  $('info').hidden = true;
  clearOutcome();
  $('chosen-name').textContent = count(items.length, 'file', 'files') + (fromFolder ? ' from a folder' : '');
  $('chosen-what').textContent = formatSize(items.reduce((sum, item) => sum + item.file.size, 0)) + ' in all; ' +
    count(items.filter((item) => item.take).length, 'file', 'files') + ' to convert';
  $('chosen-hint').textContent = 'The settings below apply to every file; each file\'s name is its book\'s title.';
  showOptions(databases, texts);
  for (const element of $('export-options').querySelectorAll('[data-option]')) element.hidden = false;
  $('convert').textContent = 'Convert all';
  $('convert').disabled = false;
  const body = $('batch-table').tBodies[0];
  body.replaceChildren();
  for (const item of items) {
    const row = body.insertRow();
    row.insertCell().textContent = item.path;
    item.status = row.insertCell();
    item.warnings = row.insertCell();
    item.size = row.insertCell();
    item.status.textContent = item.take ? 'waiting' : 'skipped: not a format palmdoc reads';
    if (!item.take) row.className = 'skipped';
  }
  batch = { items, abort: new AbortController(), zip: null };
  $('batch').hidden = false;
  $('batch-result').hidden = true;
  $('batch-summary').textContent = count(items.length, 'file', 'files') + ' chosen.';
}

// Converts the batch's files, as many at once as there are workers, each
// read only when its turn comes and its result kept as a Blob (which the
// browser may keep on disk): the tab holds few books at a time.
async function convertBatch() {
  const current = batch;
  if (!current) return null;
  const { items, abort } = current;
  const todo = items.filter((item) => item.take);
  for (const item of todo) {
    item.result = null;
    item.status.textContent = 'waiting';
    item.warnings.textContent = '';
    item.size.textContent = '';
    item.status.parentElement.className = '';
  }
  $('batch-result').hidden = true;
  current.zip = null;
  $('convert').disabled = true;
  $('cancel').hidden = false;
  $('progress').hidden = false;
  $('bar').value = 0;
  let finished = 0;
  let failed = 0;
  let warned = 0;
  const progress = () => {
    if (batch !== current) return;
    $('bar').value = todo.length ? Math.round((100 * finished) / todo.length) : 100;
    $('progress-label').textContent = finished + ' of ' + todo.length + ' done' +
      (failed ? ', ' + failed + ' failed' : '') + (warned ? ', ' + warned + ' with losses' : '');
    $('batch-summary').textContent = $('progress-label').textContent + '.';
  };
  progress();
  let inFlight = 0; // bytes of the inputs being converted
  const queue = todo.slice();
  const one = async (item) => {
    const described = item.described;
    const { args, output } = commandFor(described, { single: false });
    item.args = args;
    item.status.textContent = 'converting';
    const bytes = new Uint8Array(await item.file.arrayBuffer());
    const answer = await runCommand(args, { [described.name]: bytes }, [output], {
      signal: abort.signal, times: item.file.lastModified ? { [described.name]: item.file.lastModified } : {},
    });
    if (answer.cancelled || batch !== current) {
      item.status.textContent = 'cancelled';
      return;
    }
    finished += 1;
    const out = answer.status === 0 ? answer.files[output] : undefined;
    if (out) {
      const losses = lossesOf(answer.stderr);
      const folder = item.path.includes('/') ? item.path.slice(0, item.path.lastIndexOf('/') + 1) : '';
      item.result = { path: folder + output, blob: blobOf(out, output), modified: item.file.lastModified };
      item.status.textContent = '';
      const link = document.createElement('a');
      link.textContent = output;
      link.download = output;
      link.href = '#';
      link.addEventListener('click', () => {
        // Each file on its own: its Blob, made a link when asked for.
        link.href = URL.createObjectURL(item.result.blob);
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
      });
      item.status.append('converted: ', link);
      item.warnings.textContent = losses.map((loss) => loss.text).join('; ');
      item.size.textContent = formatSize(out.length);
      if (losses.length) {
        warned += 1;
        item.status.parentElement.className = 'warning';
      }
    } else {
      failed += 1;
      item.status.textContent = 'failed: ' + (errorOf(answer.stderr) || 'the conversion failed');
      item.status.parentElement.className = 'error';
    }
    progress();
  };
  // Lanes: as many as the workers; a file starts when the inputs under way
  // leave room for it in the workers' memory.
  await Promise.all(Array.from({ length: Math.min(poolSize, queue.length) }, async () => {
    while (queue.length && !abort.signal.aborted) {
      const item = queue[0];
      const need = item.file.size * 8 + 32 * 1024 * 1024;
      if (inFlight > 0 && inFlight + need > workerBudget) {
        await new Promise((resolve) => setTimeout(resolve, 20));
        continue;
      }
      queue.shift();
      inFlight += need;
      try {
        await one(item);
      } finally {
        inFlight -= need;
      }
    }
  }));
  if (batch !== current) return current;
  $('cancel').hidden = true;
  $('progress').hidden = true;
  $('convert').disabled = false;
  const made = todo.filter((item) => item.result);
  const cancelled = abort.signal.aborted;
  $('batch-summary').textContent = (cancelled ? 'Cancelled: ' : '') + count(made.length, 'file', 'files') + ' converted' +
    (warned ? ' (' + warned + ' with losses)' : '') + (failed ? ', ' + failed + ' failed' : '') +
    (cancelled ? ', ' + (todo.length - finished) + ' not converted' : '') + '.';
  if (cancelled) current.abort = new AbortController();
  $('batch-result').hidden = made.length === 0;
  $('zip-size').textContent = '';
  return current;
}

// The batch's results as one ZIP (fflate, streaming), their folders kept:
// each result is read from its Blob in turn and its part of the archive
// made a Blob at once, so that the tab holds one book at a time. The
// books are compressed already; texts and pages are deflated.
async function zipOf(current) {
  const parts = [];
  let pending = [];
  let failure = null;
  const zip = new fflate.Zip((error, chunk, final) => {
    if (error) failure = error;
    else pending.push(chunk);
    if (final || pending.length > 64) {
      parts.push(new Blob(pending));
      pending = [];
    }
  });
  const used = new Set();
  for (const item of current.items) {
    if (!item.result) continue;
    let path = item.result.path;
    // Two inputs of one folder with the same result name (a.txt, a.md): the
    // second gets a number.
    for (let n = 2; used.has(path); ++n) path = item.result.path.replace(/(\.[^./]*)?$/, '-' + n + '$1');
    used.add(path);
    const stored = /\.(pdb|epub)$/.test(path);
    const entry = stored ? new fflate.ZipPassThrough(path) : new fflate.ZipDeflate(path, { level: 6 });
    entry.mtime = item.result.modified || Date.now();
    zip.add(entry);
    entry.push(new Uint8Array(await item.result.blob.arrayBuffer()), true);
    parts.push(new Blob(pending));
    pending = [];
  }
  zip.end();
  if (failure) throw failure;
  return new Blob(parts, { type: 'application/zip' });
}

async function downloadZip() {
  const current = batch;
  if (!current) return null;
  $('zip').disabled = true;
  try {
    if (!current.zip) current.zip = await zipOf(current);
  } finally {
    $('zip').disabled = false;
  }
  if (batch !== current) return null;
  $('zip-size').textContent = '(' + formatSize(current.zip.size) + ')';
  const link = document.createElement('a');
  link.href = URL.createObjectURL(current.zip);
  link.download = 'palmdoc-books.zip';
  if (!window.selftestRunning) link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  return current.zip;
}

// --- the page's controls -----------------------------------------------------

function fromInput(input) {
  const files = Array.from(input.files);
  const fromFolder = files.some((file) => file.webkitRelativePath);
  takeFiles(files.map((file) => ({ file, path: file.webkitRelativePath || file.name })), fromFolder);
  input.value = '';
}

$('file').addEventListener('change', (event) => fromInput(event.target));
$('folder').addEventListener('change', (event) => fromInput(event.target));
$('choose-folder').addEventListener('click', () => $('folder').click());
$('convert').addEventListener('click', () => convert());
$('cancel').addEventListener('click', () => {
  if (mode === 'batch' && batch) batch.abort.abort();
  else if (chosen) {
    // The search for a set ends; the file stays chosen.
    chosen.abort.abort();
    chosen.abort = new AbortController();
  }
});
$('find-set-button').addEventListener('click', () => { trials = findSet(); });
$('zip').addEventListener('click', () => downloadZip());
$('to').addEventListener('change', () => { if (mode === 'single') clearOutcome(); });
$('encoding').addEventListener('change', () => $('encoding').classList.remove('suggested'));
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('keydown', (event) => {
  if (event.target === drop && (event.key === 'Enter' || event.key === ' ')) {
    event.preventDefault();
    $('file').click();
  }
});
// Every file dropped, and each dropped folder's files with its subfolders'.
drop.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const entries = Array.from(event.dataTransfer.items || [], (item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  if (entries.length) {
    const fromFolder = entries.some((entry) => entry.isDirectory);
    const lists = await Promise.all(entries.map((entry) => entriesOf(entry, '')));
    takeFiles(lists.flat(), fromFolder);
  } else {
    takeFiles(Array.from(event.dataTransfer.files, (file) => ({ file, path: file.name })), false);
  }
});

// --- self-test ---------------------------------------------------------------

function setOptions(options) {
  for (const [id, value] of Object.entries(options || {})) {
    const element = $(id);
    if (element.type === 'checkbox') element.checked = Boolean(value);
    else element.value = value;
    if (element.tagName === 'SELECT' && element.value !== String(value)) throw new Error('the menu ' + id + ' has no ' + value);
  }
}

function toBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

async function fetchBytes(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(path + ': ' + response.status);
  return { bytes: new Uint8Array(await response.arrayBuffer()), modified: Date.parse(response.headers.get('Last-Modified')) || undefined };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function panel() {
  return {
    outcome: $('outcome').textContent,
    outcomeIsError: $('outcome').classList.contains('error'),
    outcomeIsWarning: $('outcome').classList.contains('warning'),
    encoding: $('encoding').value,
    encodingSuggested: $('encoding').classList.contains('suggested'),
    findSetShown: !$('find-set').hidden,
    what: $('chosen-what').textContent,
  };
}

// A file's result must not reach the next file's panel: a lossy
// conversion, the search for a set asked for, and another file chosen at
// once; once the search would have ended, the new file's panel holds
// nothing of the first.
async function leakCheck() {
  const first = await fetchBytes('selftest/cyrillic.txt');
  await selectFile('cyrillic.txt', first.bytes, first.modified);
  setOptions({ encoding: 'WINDOWS-1252' });
  const before = trialsRun;
  await convert();
  await settle();
  const afterLossy = Object.assign(panel(), { trialsAfter: trialsRun - before });
  $('find-set-button').click();
  const search = trials;
  const second = await fetchBytes('selftest/genesis.txt');
  await selectFile('genesis.txt', second.bytes, second.modified);
  const rightAfter = panel();
  await search;
  await settle();
  const later = panel();
  // The search, asked for and left to end, sets the menu.
  await selectFile('cyrillic.txt', first.bytes, first.modified);
  setOptions({ encoding: 'WINDOWS-1252' });
  await convert();
  $('find-set-button').click();
  await trials;
  const asked = Object.assign(panel(), { trialsAfter: trialsRun - before });
  return { afterLossy, rightAfter, later, asked };
}

// Every set of formats.json is in the menus of both directions, and the
// tool takes every set of the menus.
async function setsCheck() {
  const table = await formats;
  const menus = {};
  for (const id of ['input-encoding', 'encoding', 'import-encoding'])
    menus[id] = Array.from($(id).options, (option) => option.value);
  const refused = [];
  const text = new TextEncoder().encode('Plain ASCII text.\n');
  for (const set of menus['input-encoding'].filter((value) => value !== 'auto')) {
    const answer = await runCommand(['export', '-o', 'a.pdb', '--input-encoding', set, '--', 'a.txt'], { 'a.txt': text.slice() }, []);
    if (answer.status !== 0) refused.push('text ' + set + ': ' + errorOf(answer.stderr));
  }
  for (const set of menus['encoding'].filter((value) => value !== 'auto')) {
    const answer = await runCommand(['export', '-o', 'a.pdb', '--encoding', set, '--', 'a.txt'], { 'a.txt': text.slice() }, []);
    if (answer.status !== 0) refused.push('book ' + set + ': ' + errorOf(answer.stderr));
  }
  // What the menus leave out must still fail here.
  const taken = [];
  for (const set of browserCannotWrite) {
    const answer = await runCommand(['export', '-o', 'a.pdb', '--encoding', set, '--', 'a.txt'], { 'a.txt': text.slice() }, []);
    if (answer.status === 0) taken.push('book ' + set);
  }
  for (const set of browserCannotRead) {
    const answer = await runCommand(['export', '-o', 'a.pdb', '--input-encoding', set, '--', 'a.txt'], { 'a.txt': text.slice() }, []);
    if (answer.status === 0) taken.push('text ' + set);
  }
  return { bookSets: table.book_sets, browserCannotWrite, browserCannotRead, menus, refused, taken };
}

async function previewCheck() {
  const { bytes, modified } = await fetchBytes('selftest/genesis.txt');
  await selectFile('genesis.txt', bytes, modified);
  setOptions({ bookmark: '^(Ge[0-9]+):1 ' });
  await convert();
  // The preview comes after the conversion.
  for (let i = 0; i < 200 && $('preview').hidden; ++i) await new Promise((resolve) => setTimeout(resolve, 25));
  const buttons = Array.from($('preview-marks').querySelectorAll('button'));
  const pre = $('preview-text');
  const target = buttons.findIndex((button) => !button.disabled && button.textContent === 'Ge3');
  if (target >= 0) buttons[target].click();
  const place = $('mark-' + target);
  const placeTop = place ? place.getBoundingClientRect().top - pre.getBoundingClientRect().top : null;
  const lineAtPlace = place ? (place.nextSibling ? place.nextSibling.textContent.split('\n')[0] : '') : null;
  return {
    shown: !$('preview').hidden, marks: buttons.map((button) => button.textContent),
    enabled: buttons.filter((button) => !button.disabled).length,
    start: pre.textContent.slice(0, 200), placeTop, lineAtPlace, scrollTop: pre.scrollTop,
    preFocusable: pre.tabIndex === 0,
  };
}

async function runSelfTest() {
  window.selftestRunning = true;
  const cases = await (await fetch('selftest/cases.json')).json();
  const results = [];
  for (const item of cases) {
    const { bytes, modified } = await fetchBytes('selftest/' + item.file);
    await selectFile(item.name || item.file, bytes, modified);
    const described = {
      outcome: $('outcome').textContent,
      outcomeIsError: $('outcome').classList.contains('error'),
      infoShown: !$('info').hidden,
      infoRows: Array.from($('info-table').tBodies[0].rows, (row) => row.cells[0].textContent),
      what: $('chosen-what').textContent,
    };
    setOptions(item.options);
    const done = await convert();
    await settle();
    results.push({
      case: item,
      described,
      encodingAfter: $('encoding').value,
      optionsShown: Array.from($('export-options').querySelectorAll('[data-option]'))
        .filter((element) => !element.hidden).map((element) => element.dataset.option),
      encodingSuggested: $('encoding').classList.contains('suggested'),
      outcomeIsWarning: $('outcome').classList.contains('warning'),
      findSetShown: !$('find-set').hidden,
      file: item.file,
      name: chosen.name,
      args: done.args,
      status: done.answer.status,
      output: done.output,
      sha256: done.bytes ? await sha256(done.bytes) : null,
      size: done.bytes ? done.bytes.length : 0,
      ms: done.answer.ms,
      wallMs: done.answer.wallMs,
      outcome: $('outcome').textContent,
      outcomeIsError: $('outcome').classList.contains('error'),
      messages: $('messages').textContent,
      progressHidden: $('progress').hidden && getComputedStyle($('progress')).display === 'none',
      infoShown: !$('info').hidden,
      bookmarksShown: $('bookmarks').tBodies[0].rows.length,
      base64: item.keep && done.bytes ? toBase64(done.bytes) : undefined,
    });
  }
  const leak = await leakCheck();
  const sets = await setsCheck();
  const preview = await previewCheck();
  const scroll = $('bookmarks').parentElement;
  const regions = Array.from(document.querySelectorAll('.scroll, #preview-text'), (element) => ({
    id: element.id || element.className, tabIndex: element.tabIndex, label: element.getAttribute('aria-label') }));
  return {
    results, leak, sets, preview, regions, bookmarkListFocusable: scroll.tabIndex === 0,
    description: (document.querySelector('meta[name="description"]') || {}).content || '',
  };
}

// For the browser test: the batch chosen through the folder input, run
// with the page's settings; answers the rows and the ZIP (base64).
window.batchForTest = async (options, keepZip = true) => {
  window.selftestRunning = true;
  for (let i = 0; i < 400 && !batch; ++i) await new Promise((resolve) => setTimeout(resolve, 25));
  if (!batch) throw new Error('no batch was chosen');
  setOptions(options);
  const current = await convertBatch();
  const rows = current.items.map((item) => ({ path: item.path, status: item.status.textContent, warnings: item.warnings.textContent, size: item.size.textContent, result: item.result ? item.result.path : null, args: item.args || null }));
  const zip = await downloadZip();
  const heap = performance.memory ? performance.memory.usedJSHeapSize : null;
  return { rows, summary: $('batch-summary').textContent, zipSize: zip.size, zip: keepZip ?  toBase64(new Uint8Array(await zip.arrayBuffer())) : null, heap };
};

// For the browser test: a conversion with the page's own steps, of a file
// made here (none fetched), answering the headline and the result's hash.
window.convertForTest = async (name, text) => {
  window.selftestRunning = true;
  await selectFile(name, new TextEncoder().encode(text), Date.now());
  const done = await convert();
  return { status: done.answer.status, outcome: $('outcome').textContent, sha256: done.bytes ? await sha256(done.bytes) : null, stderr: done.answer.stderr };
};

if (new URLSearchParams(location.search).has('selftest')) window.selftest = runSelfTest();
