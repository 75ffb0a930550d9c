// The page: a file is chosen or dropped, its options are set, and palmdoc
// (in worker.js) converts it; the result is offered as a download. A
// PalmDOC database is described (palmdoc info) as soon as it is chosen.
//
// index.html?selftest runs the conversions listed in selftest/cases.json
// through the same steps as a user's and leaves the answers in
// window.selftest (a promise), for the headless-browser test.
'use strict';

const $ = (id) => document.getElementById(id);

// --- the worker --------------------------------------------------------------

const worker = new Worker('worker.js');
const pending = new Map();
let nextId = 1;
worker.onmessage = (event) => {
  const message = event.data;
  const job = pending.get(message.id);
  if (!job) return;
  if (message.done) {
    pending.delete(message.id);
    job.resolve(message);
  } else {
    job.onProgress(message.progress, message.label);
  }
};
worker.onerror = (event) => {
  for (const job of pending.values())
    job.resolve({ done: true, status: -1, stdout: '', stderr: 'the converter failed: ' + event.message, files: {} });
  pending.clear();
};

// The chosen file's modification time goes with it (an EPUB of a book
// whose header has the fixed export date takes the file's), as the Linux
// tool sees it on disk.
function runCommand(args, inputs, outputs, onProgress = () => {}) {
  return new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, { resolve, onProgress });
    const times = chosen && chosen.modified ? { [chosen.name]: chosen.modified } : {};
    worker.postMessage({ id, args, inputs, outputs, times });
  });
}

// --- the chosen file ---------------------------------------------------------

// The formats the tool reads, from its own table (formats.json, which the
// build writes with palmdoc --formats-json): the files the chooser offers,
// and which of the export's options each format takes.
const formats = fetch('formats.json').then((response) => {
  if (!response.ok) throw new Error('formats.json: ' + response.status + ' ' + response.statusText);
  return response.json();
});
// The Palm OS databases (import reads any name; these are theirs).
const databaseExtensions = ['pdb', 'prc'];
let chosen = null; // {name, base, extension, bytes, modified, database, reader}

// The reader the tool takes for a file of this extension: the row that
// lists it, else plain text (the table's first).
function readerFor(readers, extension) {
  return readers.find((reader) => reader.extensions.includes(extension)) || readers[0];
}

formats.then((table) => {
  const extensions = table.readers.flatMap((reader) => reader.extensions).concat(databaseExtensions);
  $('file').accept = extensions.map((extension) => '.' + extension).join(',');
}, (error) => showOutcome('error', 'The page could not load its list of formats (' + error.message + ').', ''));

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
  if (bytes < 1024) return bytes + ' bytes';
  if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' KB';
  return (bytes / 1024 / 1024).toFixed(1) + ' MB';
}

async function selectFile(name, bytes, modified) {
  const fileName = safeName(name);
  const extension = extensionOf(fileName);
  const base = extension ? fileName.slice(0, -(extension.length + 1)) : fileName;
  const { readers } = await formats;
  chosen = {
    name: fileName, base, extension, bytes, modified,
    database: databaseExtensions.includes(extension), reader: readerFor(readers, extension),
  };
  $('chosen').hidden = false;
  $('chosen-name').textContent = fileName;
  $('chosen-what').textContent = formatSize(bytes.length) +
    (chosen.database ? ' — a PalmDOC database' : ' — becomes a PalmDOC database');
  $('export-options').hidden = chosen.database;
  $('import-options').hidden = !chosen.database;
  // The options of the export that the file's format does not take are not shown.
  for (const element of $('export-options').querySelectorAll('[data-option]'))
    element.hidden = !chosen.reader.options.includes(element.dataset.option);
  // Each file starts from the usual settings (the page says so): nothing of
  // the last file's, --salvage least of all, is applied unseen.
  $('export-options').reset();
  $('import-options').reset();
  $('encoding').classList.remove('suggested');
  clearOutcome();
  $('info').hidden = true;
  if (chosen.database) await describeDatabase();
}

// --- palmdoc info --------------------------------------------------------------

async function describeDatabase() {
  const answer = await runCommand(['info', '--json', chosen.name], { [chosen.name]: chosen.bytes }, []);
  let info = null;
  try {
    info = JSON.parse(answer.stdout.trim().split('\n')[0]);
  } catch (error) {
    // no JSON: the messages below say why
  }
  if (!info) {
    showOutcome('error', lastLine(answer.stderr) || 'this file cannot be read', answer.stderr);
    return;
  }
  const problems = info.problems || [];
  const size = formatSize(chosen.bytes.length);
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
      ['text', info.text_length + ' bytes in ' + info.text_records + ' records'],
      ['character set', info.encoding + (info.encoding_guessed ? ' (guessed)' : '')]);
    if (info.damaged_records && info.damaged_records.length) rows.push(['damaged records', info.damaged_records.join(', ')]);
    if (info.missing_records) rows.push(['missing records', info.missing_records]);
  }
  for (const warning of info.warnings || []) rows.push(['warning', warning]);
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
        : lastLine(answer.stderr);
    showOutcome('error', headline || 'the database cannot be read', answer.stderr);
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

function commandFor(file) {
  if (file.database) {
    const extension = $('to').value;
    const output = file.base + '.' + extension;
    const args = ['import', file.name, '-o', output, '--encoding', $('import-encoding').value];
    if ($('import-paragraphs').value !== 'line') args.push('--paragraphs', $('import-paragraphs').value);
    if ($('salvage').checked) args.push('--salvage');
    return { args, output };
  }
  const output = (file.base === file.name ? file.base + '-book' : file.base) + '.pdb';
  const args = ['export', file.name, '-o', output, '--encoding', $('encoding').value];
  // The options shown for the file's format, and only those.
  const takes = (option) => file.reader.options.includes(option);
  if (takes('input-encoding')) args.push('--input-encoding', $('input-encoding').value);
  if ($('title').value.trim()) args.push('--title', $('title').value.trim());
  if (takes('bookmark') && $('bookmark').value) args.push('--bookmark', $('bookmark').value);
  if (takes('paragraphs') && $('paragraphs').value !== 'line') args.push('--paragraphs', $('paragraphs').value);
  if ($('strict').checked) args.push('--strict');
  return { args, output };
}

const mediaTypes = { pdb: 'application/vnd.palm', txt: 'text/plain;charset=utf-8', html: 'text/html;charset=utf-8', epub: 'application/epub+zip' };
let downloadUrl = null;

async function convert() {
  if (!chosen) return null;
  const { args, output } = commandFor(chosen);
  clearOutcome();
  $('convert').disabled = true;
  $('progress').hidden = false;
  $('bar').value = 0;
  $('progress-label').textContent = 'starting';
  const started = performance.now();
  const answer = await runCommand(args, { [chosen.name]: chosen.bytes }, [output], (progress, label) => {
    if (progress < 0) return;
    $('bar').value = progress;
    $('progress-label').textContent = label.replace(/^palmdoc: /, '') + ' ' + progress + '%';
  });
  answer.wallMs = performance.now() - started; // with the instance's start and the copies
  $('progress').hidden = true;
  $('convert').disabled = false;
  const bytes = answer.status === 0 ? answer.files[output] : undefined;
  if (bytes) {
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(new Blob([bytes], { type: mediaTypes[extensionOf(output)] || 'application/octet-stream' }));
    $('download').href = downloadUrl;
    $('download').download = output;
    $('download').textContent = 'Download ' + output;
    $('result-size').textContent = '(' + formatSize(bytes.length) + ', ' + (answer.ms / 1000).toFixed(2) + ' s)';
    $('result').hidden = false;
    const lost = chosen.database ? null : lostCharacters(answer.stderr);
    if (lost) await warnOfLosses(lost, args, answer.stderr);
    else showOutcome('ok', 'Converted.', answer.stderr);
  } else {
    // The error is the tool's last word; notices (the set it read, ...) come before it.
    showOutcome('error', lastLine(answer.stderr) || 'the conversion failed', answer.stderr);
  }
  return { args, output, answer, bytes };
}

// The characters an export could not keep in the book's set, from its
// warning ("59047 characters have no form in WINDOWS-1252: ..."), or null.
function lostCharacters(stderr) {
  const found = /: (\d+) characters? ha(?:s|ve) no form in ([^:]+): /.exec(stderr || '');
  return found ? { count: Number(found[1]), set: found[2] } : null;
}

function optionLabel(select, value) {
  const option = Array.from(select.options).find((o) => o.value === value);
  return option ? option.textContent : value;
}

// A converted book that lost characters: a warning with the count, and the
// control that mends it, the book's set menu, set to the set of the menu
// that loses fewest (each tried on the same text, nothing kept).
async function warnOfLosses(lost, args, stderr) {
  const menu = $('encoding');
  const current = menu.value;
  showOutcome('warning', 'Converted, but ' + lost.count.toLocaleString('en') + (lost.count === 1 ? ' character' : ' characters') +
    ' became “?” or a look-alike: ' + optionLabel(menu, current) + ' cannot hold them. Looking for a book\'s character set that can…', stderr);
  // The fewest losses win; between equals, a named set over "chosen from
  // the text", so that the menu shows the set the book will have.
  let best = { value: current, count: lost.count };
  for (const option of menu.options) {
    if (option.value === current) continue;
    const trial = args.slice();
    trial[trial.indexOf('--encoding') + 1] = option.value;
    trial[trial.indexOf('-o') + 1] = 'trial.pdb';
    const answer = await runCommand(trial, { [chosen.name]: chosen.bytes }, []);
    if (answer.status !== 0) continue;
    const count = (lostCharacters(answer.stderr) || { count: 0 }).count;
    if (count < best.count || (count === best.count && best.value === 'auto' && best.value !== current))
      best = { value: option.value, count };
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
  showOutcome('warning', 'Converted, but ' + lost.count.toLocaleString('en') + (lost.count === 1 ? ' character' : ' characters') +
    ' became “?” or a look-alike: ' + optionLabel(menu, current) + ' cannot hold them. ' + advice, stderr);
}

function lastLine(text) {
  const lines = (text || '').split('\n').filter((line) => line.trim() !== '');
  return lines.length ? lines[lines.length - 1] : '';
}

function clearOutcome() {
  $('outcome').textContent = '';
  $('outcome').className = '';
  $('result').hidden = true;
  $('messages').hidden = true;
}

// The tool's messages (what was detected, transliterated, dropped) are
// always shown: nothing is changed without the user being told. kind: ok,
// warning (converted, with losses) or error (the headline is the error).
function showOutcome(kind, summary, messages) {
  $('outcome').textContent = summary.replace(/^palmdoc: /, '');
  $('outcome').className = kind === 'ok' ? '' : kind;
  const text = (messages || '').trim();
  $('messages').textContent = text;
  $('messages').hidden = text === '';
}

// --- the page's controls -----------------------------------------------------

async function takeFile(file) {
  if (!file) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  await selectFile(file.name, bytes, file.lastModified);
}

$('file').addEventListener('change', (event) => takeFile(event.target.files[0]));
$('convert').addEventListener('click', () => convert());
$('to').addEventListener('change', clearOutcome);
$('encoding').addEventListener('change', () => $('encoding').classList.remove('suggested'));
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    $('file').click();
  }
});
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  takeFile(event.dataTransfer.files[0]);
});

// --- self-test ---------------------------------------------------------------

function setOptions(options) {
  for (const [id, value] of Object.entries(options || {})) {
    const element = $(id);
    if (element.type === 'checkbox') element.checked = Boolean(value);
    else element.value = value;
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

async function runSelfTest() {
  const cases = await (await fetch('selftest/cases.json')).json();
  const results = [];
  for (const item of cases) {
    const response = await fetch('selftest/' + item.file);
    const bytes = new Uint8Array(await response.arrayBuffer());
    await selectFile(item.file, bytes, Date.parse(response.headers.get('Last-Modified')) || undefined);
    const described = {
      outcome: $('outcome').textContent,
      outcomeIsError: $('outcome').classList.contains('error'),
      infoShown: !$('info').hidden,
      infoRows: Array.from($('info-table').tBodies[0].rows, (row) => row.cells[0].textContent),
    };
    setOptions(item.options);
    const done = await convert();
    results.push({
      case: item,
      described,
      encodingAfter: $('encoding').value,
      optionsShown: Array.from($('export-options').querySelectorAll('[data-option]'))
        .filter((element) => !element.hidden).map((element) => element.dataset.option),
      encodingSuggested: $('encoding').classList.contains('suggested'),
      outcomeIsWarning: $('outcome').classList.contains('warning'),
      file: item.file,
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
  return results;
}

if (new URLSearchParams(location.search).has('selftest')) window.selftest = runSelfTest();
