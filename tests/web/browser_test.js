// Opens URL in Debian's Chromium, headless, and waits for the page's
// window.selftest promise; saves screenshots of the page as it then stands,
// 1280 pixels wide and on a phone's screen (390x844). Then loads the page
// afresh and presses Tab: the elements that take the focus, in order, with
// their outline. Then, with the options below:
//  --batch DIR     chooses the folder DIR in the page's folder input and
//                  converts it: the rows and the ZIP (base64);
//  --library DIR   the same with a large folder, without the ZIP's bytes,
//                  sampling the memory of all of Chromium's processes
//                  (their resident sets, added up) while it runs;
//  --site DIR      serves DIR itself on a port of its own (a first visit),
//                  waits until the page says it is kept offline, asks the
//                  browser whether the page can be installed, stops the
//                  server, converts TEXT (the file --text names) in the
//                  page, reloads it with the server gone and converts again.
// Along the way axe-core (web/node_modules/axe-core, a development
// dependency that the site does not ship) is put into the page and run over
// the whole document: on the page as first loaded, with a conversion's
// results and the book's preview shown, with a warning, with a damaged
// database's table and error, and with a batch's lines; its violations are
// listed under "axe".
// Prints all of it as one JSON object. Script errors, console errors and
// resources that fail to load (a missing favicon) are problems.
// The browser is driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: JSON messages ended by NUL on file descriptors
// 3 and 4), with nothing but Node.js itself.
//   node tests/web/browser_test.js URL WIDE.png NARROW.png [--batch DIR]
//     [--library DIR] [--site DIR --text FILE] > results.json
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const http = require('http');

const [url, screenshot, narrowScreenshot, ...rest] = process.argv.slice(2);
const options = {};
for (let i = 0; i + 1 < rest.length; i += 2) options[rest[i].replace(/^--/, '')] = rest[i + 1];
if (!url || !screenshot || !narrowScreenshot || rest.length % 2) {
  console.error('usage: node browser_test.js URL WIDE.png NARROW.png [--batch DIR] [--library DIR] [--site DIR --text FILE]');
  process.exit(2);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'palmdoc-chromium-'));
const browser = spawn('chromium', ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
  '--no-first-run', '--disable-extensions', '--disable-background-networking',
  '--remote-debugging-pipe', '--user-data-dir=' + profile, '--window-size=1000,1300',
  'about:blank'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
let browserLog = '';
browser.stderr.on('data', (chunk) => { browserLog += chunk; });

const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];
let nextId = 1;
const waiting = new Map();
const listeners = [];
let buffered = '';
fromBrowser.on('data', (chunk) => {
  buffered += chunk.toString('utf8');
  let end;
  while ((end = buffered.indexOf('\0')) >= 0) {
    const message = JSON.parse(buffered.slice(0, end));
    buffered = buffered.slice(end + 1);
    if (message.id && waiting.has(message.id)) {
      const { resolve, reject } = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) reject(new Error(message.error.message));
      else resolve(message.result);
    } else {
      for (const listen of listeners) listen(message);
    }
  }
});

function send(method, params = {}, sessionId = undefined) {
  const id = nextId++;
  toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
}

let finishing = false;
function finish(code, text) {
  if (finishing) return;
  finishing = true;
  if (text) console.error(text);
  // The profile is removed once the browser, and whatever it still writes
  // there, is gone.
  const removeAndExit = () => {
    try {
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (error) {
      console.error('browser_test: could not remove ' + profile + ': ' + error.message);
    }
    process.exit(code);
  };
  if (browser.exitCode !== null || browser.signalCode !== null) return removeAndExit();
  browser.once('exit', removeAndExit);
  browser.kill('SIGKILL');
}

const limit = setTimeout(() => finish(1, 'browser_test: no answer from the page within 10 minutes\n' + browserLog), 600000);

(async () => {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const problems = [];
  listeners.push((message) => {
    if (message.sessionId !== sessionId) return;
    if (message.method === 'Runtime.exceptionThrown')
      problems.push('exception: ' + JSON.stringify(message.params.exceptionDetails));
    if (message.method === 'Runtime.consoleAPICalled' && message.params.type === 'error')
      problems.push('console error: ' + message.params.args.map((a) => a.value).join(' '));
    if (message.method === 'Log.entryAdded' && message.params.entry.level === 'error')
      problems.push('logged: ' + message.params.entry.text + ' ' + (message.params.entry.url || ''));
  });
  await send('Runtime.enable', {}, sessionId);
  await send('Page.enable', {}, sessionId);
  await send('Log.enable', {}, sessionId);
  const open = async (address) => {
    const loaded = new Promise((resolve) => listeners.push((message) => {
      if (message.sessionId === sessionId && message.method === 'Page.loadEventFired') resolve();
    }));
    await send('Page.navigate', { url: address }, sessionId);
    await loaded;
  };
  const evaluate = async (expression) => {
    const answer = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
    if (answer.exceptionDetails) throw new Error(expression + ': ' + JSON.stringify(answer.exceptionDetails));
    return answer.result.value;
  };
  const capture = async (width, height, mobile, file) => {
    await send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile }, sessionId);
    const shot = await send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: true }, sessionId);
    fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
  };
  // axe-core's checks of the document as it stands: each violation with its
  // rule, impact and the selectors of the nodes that break it.
  const axeSource = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
  const axeRuns = [];
  const accessibility = async (state) => {
    if (!await evaluate('typeof window.axe === "object"')) await evaluate(axeSource + '\n;undefined');
    const answer = await evaluate(`axe.run(document, { resultTypes: ['violations'] }).then((r) => ({
      version: axe.version, passes: r.passes.length,
      violations: r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
        nodes: v.nodes.map((n) => ({ target: n.target.flat().join(' '), summary: n.failureSummary })) })) }))`);
    // What the page showed meanwhile, so that the states are known to be reached.
    answer.shown = await evaluate(`['chosen', 'result', 'messages', 'find-set', 'info', 'preview', 'batch']
      .filter((id) => !document.getElementById(id).hidden).concat(document.getElementById('outcome').className || [])`);
    axeRuns.push(Object.assign({ state }, answer));
  };
  // The page's own steps, as its self-test takes them: a file of the
  // self-test's, chosen, with OPTIONS, converted.
  const convertInPage = (file, options) => evaluate(`(async () => {
    const { bytes, modified } = await fetchBytes('selftest/${file}');
    await selectFile('${file}', bytes, modified);
    setOptions(${JSON.stringify(options)});
    await convert();
    await settle();
  })()`);

  await open(url);
  const results = await evaluate('window.selftest');
  await capture(1280, 900, false, screenshot);
  await capture(390, 844, true, narrowScreenshot);
  await send('Emulation.clearDeviceMetricsOverride', {}, sessionId);
  await accessibility('a book converted, its preview shown');
  await convertInPage('cyrillic.txt', { encoding: 'WINDOWS-1252' });
  await accessibility('a conversion with losses: its warning and the search for a set');
  await convertInPage('damaged.pdb', { to: 'txt' });
  await accessibility('a damaged database: its table and the error');

  // The keyboard, on the page as a visitor first sees it.
  await open(url.replace(/\?.*$/, ''));
  await accessibility('the page as first loaded');
  const tabStops = [];
  for (let i = 0; i < 3; ++i) {
    for (const type of ['rawKeyDown', 'keyUp'])
      await send('Input.dispatchKeyEvent', { type, key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 }, sessionId);
    tabStops.push(await evaluate(`(() => {
      const e = document.activeElement;
      const style = getComputedStyle(e);
      return { id: e.id, tag: e.tagName.toLowerCase(),
               outline: style.outlineStyle === 'none' ? 'none' : style.outlineStyle + ' ' + style.outlineWidth };
    })()`));
  }
  const report = { results, problems, tabStops, axe: axeRuns };

  // A folder, chosen as a user does (the folder input, recursively).
  const chooseFolder = async (dir) => {
    const { root } = await send('DOM.getDocument', {}, sessionId);
    const { nodeId } = await send('DOM.querySelector', { nodeId: root.nodeId, selector: '#folder' }, sessionId);
    await send('DOM.setFileInputFiles', { nodeId, files: [path.resolve(dir)] }, sessionId);
  };
  if (options.batch) {
    await open(url.replace(/\?.*$/, ''));
    await chooseFolder(options.batch);
    report.batch = await evaluate('window.batchForTest({to: "html"})');
    await accessibility('a batch: its lines and the ZIP');
  }
  if (options.library) {
    await open(url.replace(/\?.*$/, ''));
    const before = residentBytes(browser.pid);
    await chooseFolder(options.library);
    let peak = before;
    const sampler = setInterval(() => { peak = Math.max(peak, residentBytes(browser.pid)); }, 100);
    const started = Date.now();
    const answer = await evaluate('window.batchForTest({}, false)');
    const seconds = (Date.now() - started) / 1000;
    clearInterval(sampler);
    peak = Math.max(peak, residentBytes(browser.pid));
    report.library = { rows: answer.rows.length, converted: answer.rows.filter((row) => row.result).length,
      summary: answer.summary, zipSize: answer.zipSize, heap: answer.heap, before, peak, seconds,
      inputBytes: fs.readdirSync(options.library).reduce((sum, name) => sum + fs.statSync(path.join(options.library, name)).size, 0) };
  }
  if (options.site) report.offline = await offline(options.site, options.text);
  process.stdout.write(JSON.stringify(report) + '\n');
  clearTimeout(limit);
  await send('Browser.close').catch(() => {});
  finish(0);

  // The page served by a server of this test's own, which then stops.
  async function offline(dir, textFile) {
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
      '.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
    const server = http.createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/\/$/, '/index.html');
      const file = path.join(dir, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
      fs.readFile(file, (error, data) => {
        if (error) {
          response.writeHead(404);
          response.end();
          return;
        }
        response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
        response.end(data);
      });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const address = 'http://127.0.0.1:' + server.address().port + '/';
    await open(address);
    const answer = { kept: await evaluate('window.offlineReady') };
    const installability = await send('Page.getInstallabilityErrors', {}, sessionId);
    answer.installabilityErrors = installability.installabilityErrors.map((e) => e.errorId);
    const manifest = await send('Page.getAppManifest', {}, sessionId);
    answer.manifestErrors = (manifest.errors || []).map((e) => e.message);
    await new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    });
    const text = JSON.stringify(fs.readFileSync(textFile, 'latin1'));
    answer.first = await evaluate('window.convertForTest("-offline.txt", ' + text + ')');
    await open(address);
    answer.reloaded = await evaluate('document.title');
    answer.second = await evaluate('window.convertForTest("-offline.txt", ' + text + ')');
    return answer;
  }
})().catch((error) => finish(1, 'browser_test: ' + error.message + '\n' + browserLog));

// The resident memory of a process and all its descendants, in bytes.
function residentBytes(pid) {
  const children = new Map();
  const rss = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + entry + '/stat', 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
      rss.set(Number(entry), Number(fields[21]) * 4096);
    } catch (error) {
      // gone meanwhile
    }
  }
  let total = 0;
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    total += rss.get(p) || 0;
    stack.push(...(children.get(p) || []));
  }
  return total;
}
