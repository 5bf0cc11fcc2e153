// Makes the page's scripts from their parts.
//   node embed.js worker OUT.js LOADER.js MODULE.wasm MESSAGES.js PART.js...
// joins Emscripten's loader, the module and the workers' parts into one script that defines
// KestraneWorker, the function the page's workers are made from. The module travels as base64
// text and is handed to the loader as wasmBinary, so the page fetches nothing, from a host or
// from disk; the workers are made from this function's text, so they run under the page's
// policy. MESSAGES.js goes in twice: at the top for the page, and inside the function.
//   node embed.js join OUT.js PART.js...
// joins parts as they are (page.js, download.js), each in its own order.
'use strict';
const fs = require('fs');
const [mode, out, ...parts] = process.argv.slice(2);
const read = (f) => fs.readFileSync(f, 'utf8');
let text;
if (mode === 'worker') {
  const [loader, wasm, messages, ...worker] = parts;
  text = [
    read(messages),
    'function KestraneWorker() {',
    read(messages),
    read(loader),
    `var KestraneWasmBase64 = "${fs.readFileSync(wasm).toString('base64')}";`,
    ...worker.map(read),
    '}',
    '',
  ].join('\n');
} else if (mode === 'join') {
  text = parts.map(read).join('\n');
} else {
  throw new Error(`embed.js: unknown mode ${mode}`);
}
fs.writeFileSync(out, text);
