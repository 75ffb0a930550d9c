// Opens URL in Debian's Chromium, headless, and waits for the page's
// window.selftest promise; prints its value as JSON and saves a screenshot
// of the page as it then stands. The browser is driven over the DevTools
// protocol on a pipe (--remote-debugging-pipe: JSON messages ended by NUL
// on file descriptors 3 and 4), with nothing but Node.js itself.
//   node tests/web/browser_test.js URL SCREENSHOT.png > results.json
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [url, screenshot] = process.argv.slice(2);
if (!url || !screenshot) {
  console.error('usage: node browser_test.js URL SCREENSHOT.png');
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
  });
  await send('Runtime.enable', {}, sessionId);
  await send('Page.enable', {}, sessionId);
  const loaded = new Promise((resolve) => listeners.push((message) => {
    if (message.sessionId === sessionId && message.method === 'Page.loadEventFired') resolve();
  }));
  await send('Page.navigate', { url }, sessionId);
  await loaded;
  const answer = await send('Runtime.evaluate', {
    expression: 'window.selftest', awaitPromise: true, returnByValue: true,
  }, sessionId);
  if (answer.exceptionDetails) throw new Error('the self-test failed: ' + JSON.stringify(answer.exceptionDetails));
  const shot = await send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: true }, sessionId);
  fs.writeFileSync(screenshot, Buffer.from(shot.data, 'base64'));
  process.stdout.write(JSON.stringify({ results: answer.result.value, problems }) + '\n');
  clearTimeout(limit);
  await send('Browser.close').catch(() => {});
  finish(0);
})().catch((error) => finish(1, 'browser_test: ' + error.message + '\n' + browserLog));
