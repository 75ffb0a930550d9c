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

function runCommand(args, inputs, outputs, onProgress = () => {}) {
  return new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, { resolve, onProgress });
    worker.postMessage({ id, args, inputs, outputs });
  });
}

// --- the chosen file ---------------------------------------------------------

const databaseExtensions = ['pdb', 'prc'];
const structuredExtensions = ['md', 'markdown', 'html', 'htm', 'xhtml', 'epub'];
let chosen = null; // {name, base, extension, bytes, database}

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

async function selectFile(name, bytes) {
  const fileName = safeName(name);
  const extension = extensionOf(fileName);
  const base = extension ? fileName.slice(0, -(extension.length + 1)) : fileName;
  chosen = { name: fileName, base, extension, bytes, database: databaseExtensions.includes(extension) };
  $('chosen').hidden = false;
  $('chosen-name').textContent = fileName;
  $('chosen-what').textContent = formatSize(bytes.length) +
    (chosen.database ? ' — a PalmDOC database' : ' — becomes a PalmDOC database');
  $('export-options').hidden = chosen.database;
  $('import-options').hidden = !chosen.database;
  for (const element of document.querySelectorAll('.text-only'))
    element.hidden = structuredExtensions.includes(extension);
  $('title').value = '';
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
    showOutcome(false, firstLine(answer.stderr) || 'this file cannot be read', answer.stderr);
    return;
  }
  const rows = [
    ['name', info.name], ['type / creator', info.type + ' / ' + info.creator],
    ['records', info.records], ['compression', info.compression === 2 ? 'PalmDOC' : info.compression === 1 ? 'none' : info.compression],
    ['text', info.text_length + ' bytes in ' + info.text_records + ' records'],
    ['character set', info.encoding + (info.encoding_guessed ? ' (guessed)' : '')],
  ];
  if (info.damaged_records && info.damaged_records.length) rows.push(['damaged records', info.damaged_records.join(', ')]);
  if (info.missing_records) rows.push(['missing records', info.missing_records]);
  if (info.problems && info.problems.length) rows.push(['problems', info.problems.join('; ')]);
  fillTable($('info-table').tBodies[0], rows);
  const marks = (info.bookmarks || []).map((mark) => [mark.name, mark.position]);
  fillTable($('bookmarks').tBodies[0], marks, true);
  $('bookmarks').hidden = marks.length === 0;
  $('no-bookmarks').hidden = marks.length !== 0;
  $('info').hidden = false;
  if (answer.status !== 0) showOutcome(false, firstLine(answer.stderr) || 'the database has problems', answer.stderr);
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
  const structured = structuredExtensions.includes(file.extension);
  if (!['html', 'htm', 'xhtml', 'epub'].includes(file.extension)) args.push('--input-encoding', $('input-encoding').value);
  if ($('title').value.trim()) args.push('--title', $('title').value.trim());
  if (!structured) {
    if ($('bookmark').value) args.push('--bookmark', $('bookmark').value);
    if ($('paragraphs').value !== 'line') args.push('--paragraphs', $('paragraphs').value);
  }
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
    showOutcome(true, 'Converted.', answer.stderr);
  } else {
    showOutcome(false, firstLine(answer.stderr) || 'the conversion failed', answer.stderr);
  }
  return { args, output, answer, bytes };
}

function firstLine(text) {
  return (text || '').split('\n').find((line) => line.trim() !== '') || '';
}

function clearOutcome() {
  $('outcome').textContent = '';
  $('outcome').className = '';
  $('result').hidden = true;
  $('messages').hidden = true;
}

// The tool's messages (what was detected, transliterated, dropped) are
// always shown: nothing is changed without the user being told.
function showOutcome(ok, summary, messages) {
  $('outcome').textContent = ok ? summary : summary.replace(/^palmdoc: /, '');
  $('outcome').className = ok ? '' : 'error';
  const text = (messages || '').trim();
  $('messages').textContent = text;
  $('messages').hidden = text === '';
}

// --- the page's controls -----------------------------------------------------

async function takeFile(file) {
  if (!file) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  await selectFile(file.name, bytes);
}

$('file').addEventListener('change', (event) => takeFile(event.target.files[0]));
$('convert').addEventListener('click', () => convert());
$('to').addEventListener('change', clearOutcome);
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
    const bytes = new Uint8Array(await (await fetch('selftest/' + item.file)).arrayBuffer());
    await selectFile(item.file, bytes);
    setOptions(item.options);
    const done = await convert();
    results.push({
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
