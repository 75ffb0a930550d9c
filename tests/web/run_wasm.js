// Runs one palmdoc command in the WebAssembly build under Node.js, in the
// folder DIR: DIR's files are copied into the module's in-memory file
// system with their modification times, the command runs there, and the
// files it made are copied back.
// Its exit status is the command's; its messages go to standard error.
//   node --no-experimental-fetch tests/web/run_wasm.js BUILD/web/palmdoc.js DIR ARGS...
'use strict';
const fs = require('fs');
const path = require('path');

const [moduleFile, dir, ...args] = process.argv.slice(2);
const createPalmdoc = require(path.resolve(moduleFile));
(async () => {
  const module = await createPalmdoc({
    noInitialRun: true,
    print: (line) => process.stdout.write(line + '\n'),
    printErr: (line) => process.stderr.write(line + '\n'),
    quit: (status, toThrow) => { throw toThrow; },
  });
  const FS = module.FS;
  FS.mkdir('/work');
  FS.chdir('/work');
  const before = new Set(fs.readdirSync(dir));
  for (const name of before) {
    const file = path.join(dir, name);
    FS.writeFile(name, fs.readFileSync(file));
    const modified = fs.statSync(file).mtimeMs;
    FS.utime(name, modified, modified);
  }
  const status = module.callMain(args);
  for (const name of FS.readdir('/work')) {
    if (name === '.' || name === '..' || before.has(name) || !FS.isFile(FS.stat(name).mode)) continue;
    fs.writeFileSync(path.join(dir, name), FS.readFile(name));
  }
  process.exitCode = status;
})().catch((error) => {
  console.error('run_wasm: ' + error);
  process.exitCode = 70;
});
