// Joins Emscripten's loader, the module and the worker's code into one script that defines
// KestraneWorker, the function the page's worker is made from. The module travels as base64 text
// and is handed to the loader as wasmBinary, so the page fetches nothing, from a host or from
// disk; the worker is made from this function's text, so it runs under the page's policy.
// MESSAGES.js goes in twice: at the top for the page, and inside the function for the workers.
// Usage: node embed.js LOADER.js MODULE.wasm WORKER.js MESSAGES.js OUT.js
'use strict';
const fs = require('fs');
const [loader, wasm, worker, messages, out] = process.argv.slice(2);
const base64 = fs.readFileSync(wasm).toString('base64');
fs.writeFileSync(out, [
  fs.readFileSync(messages, 'utf8'),
  'function KestraneWorker() {',
  fs.readFileSync(messages, 'utf8'),
  fs.readFileSync(loader, 'utf8'),
  `var KestraneWasmBase64 = "${base64}";`,
  fs.readFileSync(worker, 'utf8'),
  '}',
  '',
].join('\n'));
