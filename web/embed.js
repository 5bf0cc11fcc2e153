// Joins Emscripten's loader and the module into one script: the module travels as base64 text and
// is handed to the loader as wasmBinary, so the page fetches nothing, from a host or from disk.
// Usage: node embed.js LOADER.js MODULE.wasm OUT.js
'use strict';
const fs = require('fs');
const [loader, wasm, out] = process.argv.slice(2);
const text = fs.readFileSync(loader, 'utf8');
const base64 = fs.readFileSync(wasm).toString('base64');
fs.writeFileSync(out, `${text}\nvar KestraneWasmBase64 = "${base64}";\n`);
