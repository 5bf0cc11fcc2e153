// The page's worker: the core runs here, off the main thread, which only shows and listens. The
// chosen file is read in slices here; the result is collected here (download) or sent to the
// main thread, which alone may hold the file chosen in the browser's Save dialog.
// embed.js puts this after the module's loader, inside the function the worker is made from.
'use strict';
(() => {
  const post = (message, transfer) => self.postMessage(message, transfer || []);
  // Questions to the main thread, answered by a reply with the same id.
  const waiting = new Map();
  let nextId = 1;
  const ask = (message, transfer) => new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    post({ ...message, id }, transfer);
  });

  // Parts are folded into one Blob, which the browser may keep on disk.
  const FOLD = 16 << 20;
  class Collector {
    constructor() { this.fill(new Blob([])); }
    async append(bytes) {
      this.parts.push(bytes);
      this.size += bytes.length;
      this.loose += bytes.length;
      if (this.loose >= FOLD) this.fold();
      return true;
    }
    async clear() { return this.fill(new Blob([])); }
    async fill(blob) { this.sealed = blob; this.parts = []; this.size = blob.size; this.loose = 0; return true; }
    async commit() { return true; }
    async discard() {}
    fold() { this.sealed = new Blob([this.sealed, ...this.parts]); this.parts = []; this.loose = 0; }
    blob() { if (this.parts.length) this.fold(); return this.sealed; }
  }
  class ChosenFile {
    constructor(file) { this.file = file; this.size = file.size; }
    async append() { return false; }
    async clear() { return false; }
    blob() { return this.file; }
  }
  // The file chosen in the Save dialog, written by the main thread. A few writes may be on their
  // way at once, so the worker rarely waits for the disk.
  const IN_FLIGHT = 4;
  class RemoteTarget {
    constructor() { this.size = 0; this.writes = []; }
    async append(bytes) {
      this.writes.push(ask({ type: 'write', bytes }, [bytes.buffer]));
      this.size += bytes.length;
      return this.writes.length < IN_FLIGHT || this.writes.shift();
    }
    async settle() {
      const all = await Promise.all(this.writes);
      this.writes = [];
      return all.every(Boolean);
    }
    async clear() { this.size = 0; return (await this.settle()) && ask({ type: 'truncate' }); }
    async fill(blob) { this.size = blob.size; return (await this.settle()) && ask({ type: 'write', bytes: blob }); }
    async commit() { return (await this.settle()) && ask({ type: 'close' }); }
    async discard() { await this.settle(); await ask({ type: 'abort' }); }
    blob() { return new Blob([]); }
  }

  const READ_AHEAD = 2;
  const KEPT_SLICES = 8;
  const blobs = new Map();
  let nextHandle = 1;
  const register = (entry) => { const h = nextHandle++; blobs.set(h, entry); return h; };
  const slice = (blob, offset, length) =>
    blob.slice(offset, offset + length).arrayBuffer().then((b) => new Uint8Array(b), () => null);
  let download = null;  // the result's collector on the download path

  // The run's limits: Cancel, and a result past 100 times its package asks before going on.
  const GROWTH = 100;
  let run = { stop: false, limit: Infinity, lastYield: 0 };
  // How long the worker works without listening to the page (each pause costs about 2 ms on a
  // busy machine), and how often the bar moves.
  const LISTEN_MS = 200;
  const PROGRESS_MS = 50;
  // A task of its own, after the messages already waiting (setTimeout would wait 4 ms or more).
  const channel = new MessageChannel();
  let wake = null;
  channel.port1.onmessage = () => wake();
  const nextTask = () => new Promise((resolve) => {
    wake = resolve;
    channel.port2.postMessage(0);
  });

  // What web/blob_stream.cpp and web/destination.cpp call.
  const kwBlobs = {
    // The module reads forward: the next slices are asked for while it works on this one, since
    // the browser takes a while to hand over a slice of a file, longer on a busy machine. The last
    // few slices stay: each pass rereads the header and the trailer.
    async read(h, offset, length) {
      const entry = blobs.get(h);
      const blob = entry.blob();
      if (!entry.ahead || entry.ahead.blob !== blob) entry.ahead = { blob, slices: new Map() };
      const { slices } = entry.ahead;
      const fetch = (at) => {
        const n = Math.min(length, blob.size - at);
        if (n > 0 && !slices.has(at)) slices.set(at, { length: n, bytes: slice(blob, at, n) });
      };
      const held = slices.get(offset);
      if (held && held.length !== length) slices.delete(offset);
      fetch(offset);
      const { bytes } = slices.get(offset);
      slices.delete(offset);
      slices.set(offset, { length, bytes });  // the most recent last
      for (let i = 1; i <= READ_AHEAD; i++) fetch(offset + i * length);
      while (slices.size > KEPT_SLICES) slices.delete(slices.keys().next().value);
      return bytes;
    },
    append: (h, bytes) => blobs.get(h).append(bytes),
    clear: (h) => blobs.get(h).clear(),
    create: () => register(new Collector()),
    size: (h) => blobs.get(h).size,
    release: (h) => { blobs.delete(h); },
    // A handle, 0 when the Save dialog was cancelled, -1 when the browser refused it.
    async choose(suggestedName) {
      const where = await ask({ type: 'choose', name: suggestedName });
      if (where === 'download') return register(download = new Collector());
      if (where === 'file') return register(new RemoteTarget());
      return where === 'cancel' ? 0 : -1;
    },
    async publish(h, held) {
      const entry = blobs.get(h);
      if (held && !(await entry.fill(blobs.get(held).blob()))) return false;
      return entry.commit();
    },
    // Never removes the chosen file: one that existed before the run must stay as it was.
    async discard(h) { await blobs.get(h).discard().catch(() => {}); },
    // Asked after each progress report: true when the next report should wait for kwStop.
    due(size) {
      return run.stop || size > run.limit || performance.now() - run.lastYield >= LISTEN_MS;
    },
    // Lets the worker hear Cancel, and asks about a result growing past its limit.
    async stop(size) {
      await nextTask();
      run.lastYield = performance.now();
      if (!run.stop && size > run.limit) {
        run.limit = Infinity;
        run.stop = !(await ask({ type: 'grown', size }));
      }
      return run.stop;
    },
  };

  // The bar moves at most every PROGRESS_MS, and always to its end: each message costs the
  // worker about a millisecond on a busy machine.
  let lastProgress = -1;
  let lastPost = 0;
  const progress = (value) => {
    if (value === lastProgress) return;
    lastProgress = value;
    const now = performance.now();
    if (value < 100 && now - lastPost < PROGRESS_MS) return;
    lastPost = now;
    post({ type: 'progress', value });
  };

  // A collected result is offered only once the browser shows it holds every byte: from about
  // 512 MiB up it may keep a Blob it can no longer read.
  async function readable(blob, size) {
    if (blob.size !== size) return false;
    if (size === 0) return true;
    const bytes = await slice(blob, size - 1, 1);
    return bytes !== null && bytes.length === 1;
  }

  let core = null;
  let chosenHandle = 0;
  const handlers = {
    async open({ file }) {
      if (chosenHandle) blobs.delete(chosenHandle);
      chosenHandle = register(new ChosenFile(file));
      return JSON.parse(await core.ccall('kw_open', 'string', ['number', 'number', 'string'],
                                         [chosenHandle, file.size, file.name], { async: true }));
    },
    async decrypt({ password }) {
      const size = blobs.get(chosenHandle).size;
      run = { stop: false, limit: Math.max(size, 1) * GROWTH, lastYield: performance.now() };
      lastProgress = -1;
      lastPost = 0;
      download = null;
      let answer;
      try {
        answer = JSON.parse(await core.ccall('kw_decrypt', 'string', ['string'], [password],
                                             { async: true }));
      } catch (e) {
        answer = { outcome: 'error', text: String(e && e.message || e) };
      }
      if (answer.outcome !== 'ok' || !download) return { answer };
      const blob = download.blob();
      download = null;
      if (!(await readable(blob, answer.size))) return { answer: { outcome: 'too-large' } };
      return { answer, blob };
    },
  };

  self.onmessage = async ({ data }) => {
    if (data.type === 'reply') {
      waiting.get(data.id)(data.value);
      waiting.delete(data.id);
    } else if (data.type === 'cancel') {
      run.stop = true;
    } else {
      post({ type: 'reply', id: data.id, value: await handlers[data.type](data) });
    }
  };

  const wasm = Uint8Array.from(atob(KestraneWasmBase64), (c) => c.charCodeAt(0));
  KestraneModule({ wasmBinary: wasm, kwBlobs, kwProgress: progress }).then((module) => {
    core = module;
    post({ type: 'ready', texts: JSON.parse(core.ccall('kw_texts', 'string', [], [])) });
  }, (e) => post({ type: 'failed', text: String(e && e.message || e) }));
})();
