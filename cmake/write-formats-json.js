// Writes the site's formats.json: the tables of formats of the tool just
// built (palmdoc --formats-json), from which the page takes the files it
// accepts and the options each format applies. Run by the browser's build
// under Node.js:
//   node --no-experimental-fetch cmake/write-formats-json.js \
//     BUILD/web/palmdoc.js BUILD/web/formats.json
'use strict';
const fs = require('fs');
const path = require('path');

const [moduleFile, outputFile] = process.argv.slice(2);
const createPalmdoc = require(path.resolve(moduleFile));
(async () => {
  let out = '';
  let err = '';
  const module = await createPalmdoc({
    noInitialRun: true,
    print: (line) => { out += line + '\n'; },
    printErr: (line) => { err += line + '\n'; },
    quit: (status, toThrow) => { throw toThrow; },
  });
  const status = module.callMain(['--formats-json']);
  if (status !== 0) throw new Error('palmdoc --formats-json: status ' + status + ': ' + err);
  JSON.parse(out);
  fs.writeFileSync(outputFile, out);
})().catch((error) => {
  console.error('write-formats-json: ' + error.message);
  process.exitCode = 1;
});
