// Runs one palmdoc command a message, in a fresh instance of the module
// (palmdoc.js, palmdoc.wasm: the command-line tool with the filter linked
// in), over the instance's in-memory file system. Nothing leaves the
// browser: the files come in the message and go back in the answer.
//
// Message: {id, args: [...], inputs: {name: Uint8Array}, outputs: [name],
// times: {name: modification time in ms}}
// Answers: {id, progress, label} while it runs (progress -1: the bar is
// gone), then {id, done: true, status, stdout, stderr, files: {name:
// Uint8Array}, ms}. {warm: true} compiles the module and answers nothing.
'use strict';
importScripts('palmdoc.js');

// The module is compiled once; each command gets a new instance of it.
let compiled = null;
function compiledModule() {
  if (!compiled) {
    compiled = WebAssembly.compileStreaming(fetch('palmdoc.wasm')).catch(() =>
      // A server that does not call it application/wasm: compiled from the bytes.
      fetch('palmdoc.wasm').then((response) => response.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes)));
  }
  return compiled;
}

self.onmessage = async (event) => {
  // {warm: true}: the module is compiled now, for the commands to come.
  if (event.data.warm) {
    compiledModule();
    return;
  }
  const { id, args, inputs, outputs, times } = event.data;
  const post = (message, transfer) => self.postMessage(Object.assign({ id }, message), transfer || []);
  let stdout = '';
  let stderr = '';
  let module;
  try {
    module = await createPalmdoc({
      noInitialRun: true,
      print: (line) => { stdout += line + '\n'; },
      printErr: (line) => { stderr += line + '\n'; },
      onProgress: (progress, label) => post({ progress, label }),
      // exit() ends the command, not the worker.
      quit: (status, toThrow) => { throw toThrow; },
      instantiateWasm: (imports, receive) => {
        compiledModule()
          .then((wasm) => WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm)))
          .catch((error) => post({ done: true, status: -1, stdout, stderr: 'the converter could not be loaded: ' + error }));
        return {};
      },
    });
  } catch (error) {
    post({ done: true, status: -1, stdout, stderr: 'the converter could not be started: ' + error });
    return;
  }
  const FS = module.FS;
  FS.mkdir('/work');
  FS.chdir('/work');
  for (const [name, bytes] of Object.entries(inputs)) {
    FS.writeFile(name, bytes);
    if (times && times[name]) FS.utime(name, times[name], times[name]);
  }
  const started = performance.now();
  let status;
  try {
    status = module.callMain(args);
  } catch (error) {
    // A crash of the module (it should never happen) is reported, not hidden.
    status = -1;
    stderr += 'the converter stopped: ' + error + '\n';
  }
  const ms = performance.now() - started;
  const files = {};
  const transfer = [];
  for (const name of outputs) {
    try {
      const bytes = FS.readFile(name);
      files[name] = bytes;
      transfer.push(bytes.buffer);
    } catch (error) {
      // not written: the status and the messages say why
    }
  }
  post({ done: true, status, stdout, stderr, files, ms }, transfer);
};
