// The page's workers: the core runs here, off the main thread, which only shows and listens. The
// chosen file is read in slices here; the result is collected here (download) or sent to the
// main thread, which alone may hold the file chosen in the browser's Save dialog. A second worker
// made from the same script (named DECODER) inflates what the first decrypts, side by side, over
// a channel the page gives them; without it the first does both.
// embed.js puts this after the module's loader, inside the function the workers are made from.
'use strict';
const DECODER = 'kestrane-decoder';
// Blocks (of 1 MiB: app/web/blocks.h) the decoder may have waiting before
// the core waits for it, and decoded blocks it may send before the core has passed them on:
// memory stays flat, even for a zlib bomb.
const DECODE_AHEAD = 2;
const DECODED_CREDIT = 8;

const loadModule = (imports) => KestraneModule({
  wasmBinary: Uint8Array.from(atob(KestraneWasmBase64), (c) => c.charCodeAt(0)),
  ...imports,
});

// The decoder: takes decrypted blocks from the core worker and sends the decoded bytes back,
// each run numbered so that a message of an abandoned run is told apart.
const decoderRole = () => {
  let port = null;
  let core = null;
  let run = 0;
  let abortedUpTo = 0;  // an abort may come before its run's begin
  let credit = 0;
  let stopped = true;
  let wake = null;
  const poke = () => { if (wake) wake(); wake = null; };
  // What app/web/decoder.cpp calls: one decoded block, sent once the core has room for it.
  const kwDecoder = {
    async emit(bytes, consumed) {
      while (!stopped && credit === 0) await new Promise((resolve) => { wake = resolve; });
      if (stopped) return false;
      credit--;
      port.postMessage({ type: 'output', run, bytes, consumed }, [bytes.buffer]);
      return true;
    },
  };
  const call = (name, args) => core.ccall(name, 'number', args.map(() => 'number'), args,
                                          { async: true });
  const work = {
    begin(data) {
      run = data.run;
      credit = DECODED_CREDIT;
      stopped = run <= abortedUpTo;
      core.ccall('kw_decoder_begin', null, [], []);
    },
    async input({ bytes }) {
      if (stopped) return;
      const at = core.ccall('kw_decoder_buffer', 'number', ['number'], [bytes.length]);
      core.HEAPU8.set(bytes, at);
      if ((await call('kw_decoder_write', [bytes.length])) !== 0 && !stopped) {
        stopped = true;
        port.postMessage({ type: 'failed', run });
      }
      port.postMessage({ type: 'taken', run });
    },
    async finish() {
      if (stopped) return;
      const code = await call('kw_decoder_finish', []);
      stopped = true;
      port.postMessage({ type: 'done', run, code });
    },
  };
  let queue = Promise.resolve();
  const onPort = ({ data }) => {
    // These two act at once; the rest waits its turn.
    if (data.type === 'credit') {
      if (data.run === run) credit++;
      poke();
    } else if (data.type === 'abort') {
      abortedUpTo = Math.max(abortedUpTo, data.run);
      if (data.run === run) stopped = true;
      poke();
    } else {
      queue = queue.then(() => work[data.type](data));
    }
  };
  let ready = false;
  self.onmessage = ({ data }) => {
    if (data.type !== 'port') return;
    port = data.port;
    port.onmessage = onPort;
    if (ready) port.postMessage({ type: 'ready' });
  };
  loadModule({ kwDecoder }).then((module) => {
    core = module;
    ready = true;
    if (port) port.postMessage({ type: 'ready' });
  }, () => {});  // the core worker decodes by itself
};

const coreRole = () => {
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
      this.writes.push(ask({ type: 'write', bytes }, [bytes.buffer]).then(written));
      this.size += bytes.length;
      return this.writes.length < IN_FLIGHT || this.writes.shift();
    }
    async settle() {
      const all = await Promise.all(this.writes);
      this.writes = [];
      return all.every(Boolean);
    }
    async clear() { this.size = 0; return (await this.settle()) && written(await ask({ type: 'truncate' })); }
    async fill(blob) {
      this.size = blob.size;
      return (await this.settle()) && written(await ask({ type: 'write', bytes: blob }));
    }
    async commit() { return (await this.settle()) && written(await ask({ type: 'close' })); }
    async discard() { await this.settle(); await ask({ type: 'abort' }); }
    blob() { return new Blob([]); }
  }

  // A result held until verified, in a file of the origin's private file system, written
  // through a sync access handle: nothing outside the page sees it, and a file chosen in the Save
  // dialog is asked for (and emptied by the browser) only once the result is whole. Each file is
  // named by its run and held under a lock of that name while the page lives, so that a later
  // visit removes the files of closed tabs and no other's.
  const PRIVATE = 'kestrane-result-';
  let privateRoot;  // the origin's private directory; null where the browser gives none
  const privateStore = async () => {
    if (privateRoot !== undefined) return privateRoot;
    try {
      const root = await navigator.storage.getDirectory();
      if (typeof FileSystemFileHandle.prototype.createSyncAccessHandle !== 'function' ||
          !navigator.locks) throw new Error('no sync access');
      privateRoot = root;
    } catch {
      privateRoot = null;
    }
    return privateRoot;
  };
  // Removes what closed tabs left: files whose lock nobody holds.
  const sweep = async () => {
    const root = await privateStore();
    if (!root) return;
    const held = new Set((await navigator.locks.query()).held.map((l) => l.name));
    const names = [];
    for await (const name of root.keys()) {
      if (name.startsWith(PRIVATE) && !held.has(name)) names.push(name);
    }
    await Promise.all(names.map((name) => root.removeEntry(name).catch(() => {})));
  };
  // Room for the result, by the package's size: the browser's words when it cannot hold it.
  const privateRoom = async (size) => {
    if (!(await privateStore())) return { room: false, why: 'none' };
    const { quota = 0, usage = 0 } = await navigator.storage.estimate().catch(() => ({}));
    return quota - usage >= size ? { room: true } : { room: false, why: 'quota', free: quota - usage };
  };
  class PrivateFile {
    static async create() {
      const root = await privateStore();
      if (!root) return null;
      const name = PRIVATE + crypto.randomUUID();
      let unlock;
      const held = new Promise((resolve) => { unlock = resolve; });
      await new Promise((granted) => navigator.locks.request(name, () => { granted(); return held; }));
      try {
        const handle = await root.getFileHandle(name, { create: true });
        return new PrivateFile(root, name, await handle.createSyncAccessHandle(), unlock);
      } catch {
        await root.removeEntry(name).catch(() => {});
        unlock();
        return null;
      }
    }
    constructor(root, name, access, unlock) {
      Object.assign(this, { root, name, access, unlock, size: 0, committed: false });
    }
    async append(bytes) {
      try {
        const n = this.access.write(bytes, { at: this.size });
        this.size += n;
        if (n !== bytes.length) throw new DOMException('The browser\'s storage is full.', 'QuotaExceededError');
        return true;
      } catch (e) {
        return written(String(e && e.message || e));
      }
    }
    async clear() { this.access.truncate(0); this.size = 0; return true; }
    async fill(blob) {
      await this.clear();
      for (let at = 0; at < blob.size; at += FOLD) {
        const bytes = await slice(blob, at, Math.min(FOLD, blob.size - at));
        if (!bytes || !(await this.append(bytes))) return false;
      }
      return true;
    }
    async commit() {
      try {
        this.access.flush();
        this.access.close();
      } catch (e) {
        return written(String(e && e.message || e));
      }
      this.committed = true;
      return true;
    }
    async discard() {
      if (!this.committed) try { this.access.close(); } catch { /* closed */ }
      this.committed = true;
      await this.root.removeEntry(this.name).catch(() => {});
      this.unlock();
    }
    release() { if (!this.committed) this.discard(); }
    blob() { return new Blob([]); }
  }
  // The verified result offered to the page, until saved or given up.
  let kept = null;
  const forget = async () => {
    const k = kept;
    kept = null;
    if (k) await k.discard();
  };

  const READ_AHEAD = 2;
  const KEPT_SLICES = 8;
  const blobs = new Map();
  let nextHandle = 1;
  const register = (entry) => { const h = nextHandle++; blobs.set(h, entry); return h; };
  const slice = (blob, offset, length) =>
    blob.slice(offset, offset + length).arrayBuffer().then((b) => new Uint8Array(b), () => null);
  let download = null;  // the result's collector on the download path

  // The run's limits: Cancel, and a result past 100 times its package asks before going on;
  // refusal: the Save dialog's file refused, { name, text } in the browser's words.
  const GROWTH = 100;
  let run = { stop: false, limit: Infinity, lastYield: 0, target: '', refusal: null };
  // The main thread answers a write to the Save dialog's file with true, or why it failed.
  const written = (answer) => {
    if (answer === true) return true;
    if (!run.refusal) run.refusal = { name: run.target, text: String(answer) };
    return false;
  };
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
  // Once a result passes its limit, the page asks whether to go on; false when the run stops.
  const askToGrow = async (size) => {
    if (!run.stop && size > run.limit) {
      run.limit = Infinity;
      run.stop = !(await ask({ type: 'grown', size }));
    }
    return !run.stop;
  };

  // What app/web/blob_stream.cpp and app/web/destination.cpp call.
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
    release: (h) => {
      const entry = blobs.get(h);
      blobs.delete(h);
      if (entry && entry.release) entry.release();
    },
    // Where the private file system has room, the result is held there; else in a blob.
    async hold() {
      const file = run.private ? await PrivateFile.create() : null;
      if (file) run.held = file;
      return register(file || new Collector());
    },
    // A handle, 0 when the Save dialog was cancelled, -1 when the browser refused it. A result
    // held privately is its own destination; with room, a checked one is held there too.
    async choose(suggestedName, held) {
      run.target = suggestedName;
      if (held && blobs.get(held) instanceof PrivateFile) return held;
      if (run.private && !held) {
        const file = await PrivateFile.create();
        if (file) return register(run.held = file);
      }
      const { where, name, text } = await ask({ type: 'choose', name: suggestedName });
      if (where === 'download') return register(download = new Collector());
      run.target = name || suggestedName;
      if (where === 'file') return register(new RemoteTarget());
      if (where === 'cancel') return 0;
      written(text);
      return -1;
    },
    refusal: () => run.refusal,
    async publish(h, held) {
      post({ type: 'publishing' });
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
      return !(await askToGrow(size));
    },
  };

  // Decoding in the decoder worker: the decrypted blocks go there, the decoded ones come back
  // and go on to the result's blob, in order. Numbered runs keep an abandoned run's late
  // messages out.
  let decoderPort = null;
  let decoderReady = false;
  let decoding = null;
  let decodingRuns = 0;
  class Decoding {
    constructor(target) {
      this.run = ++decodingRuns;
      this.target = target;
      this.sentAt = [];  // the bytes sent, after each block
      this.sentBytes = 0;
      this.taken = 0;  // blocks
      this.consumed = 0;  // of sentBytes, by the decoder's count
      this.total = 0;  // bytes handed to the target
      this.code = null;
      this.failed = false;
      this.stopped = false;
      this.chain = Promise.resolve();
      this.wake = null;
      decoderPort.postMessage({ type: 'begin', run: this.run });
    }
    poke() { if (this.wake) this.wake(); this.wake = null; }
    until(done) {
      const loop = async () => {
        while (!done() && !this.failed && !this.stopped && !run.stop) {
          await new Promise((resolve) => { this.wake = resolve; });
        }
      };
      return loop();
    }
    // -1 failed, -2 stopped, else the bytes handed on so far.
    verdict(value) { return this.failed ? -1 : this.stopped || run.stop ? -2 : value; }
    receive(m) {
      this.chain = this.chain.then(() => this.handle(m)).catch(() => this.fail())
        .then(() => this.poke());
    }
    async handle(m) {
      if (m.type === 'taken') {
        this.taken++;
        this.consumed = this.sentAt[this.taken - 1];
      } else if (m.type === 'done') this.code = m.code;
      else if (m.type === 'failed') this.fail();
      if (m.type !== 'output' || this.failed || this.stopped) return;
      this.consumed = Math.max(this.consumed, m.consumed);
      progress(lastEngine);
      this.total += m.bytes.length;
      if (!(await this.target.append(m.bytes))) {
        this.fail();
        return;
      }
      // A result past its limit asks here, while the decoder waits for room.
      if (!(await askToGrow(this.total))) {
        this.abandon();
        return;
      }
      decoderPort.postMessage({ type: 'credit', run: this.run });
    }
    fail() {
      this.failed = true;
      this.poke();
    }
    async write(bytes) {
      if (this.failed || this.stopped || run.stop) return this.verdict(0);
      this.sentBytes += bytes.length;
      this.sentAt.push(this.sentBytes);
      decoderPort.postMessage({ type: 'input', run: this.run, bytes }, [bytes.buffer]);
      await this.until(() => this.sentAt.length - this.taken <= DECODE_AHEAD);
      return this.verdict(this.total);
    }
    async finish() {
      if (!this.failed && !this.stopped && !run.stop) {
        decoderPort.postMessage({ type: 'finish', run: this.run });
        await this.until(() => this.code !== null);
      }
      if (this.code !== null && this.code < 0) this.failed = true;
      return this.verdict(this.code);
    }
    abandon() {
      if (!this.stopped) decoderPort.postMessage({ type: 'abort', run: this.run });
      this.stopped = true;
      this.poke();
      return this.total;
    }
  }
  // What app/web/remote_decoding.cpp calls.
  const kwDecoding = {
    start(h) {
      if (!decoderReady) return false;
      decoding = new Decoding(blobs.get(h));
      return true;
    },
    write: (bytes) => decoding.write(bytes),
    finish: () => decoding.finish(),
    total: () => decoding.total,
    abandon: () => decoding.abandon(),
  };

  // The bar moves at most every PROGRESS_MS, and always to its end: each message costs the
  // worker about a millisecond on a busy machine. While the decoder works beside the engine, the
  // engine's share counts only as far as the decoder has come with what it was sent (a few
  // compressed bytes may take long to inflate); the bar never goes back.
  let lastEngine = 0;
  let lastProgress = -1;
  let lastPost = 0;
  const progress = (engineValue) => {
    lastEngine = engineValue;
    let value = engineValue;
    if (decoding && decoding.code === null) {
      value = decoding.sentBytes ? Math.floor(value * decoding.consumed / decoding.sentBytes) : 0;
    }
    if (value <= lastProgress) return;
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
      await forget();
      if (chosenHandle) blobs.delete(chosenHandle);
      chosenHandle = register(new ChosenFile(file));
      const answer = JSON.parse(await core.ccall('kw_open', 'string', ['number', 'number', 'string'],
                                                 [chosenHandle, file.size, file.name], { async: true }));
      return { ...answer, private: await privateRoom(file.size) };
    },
    async decrypt({ password }) {
      await forget();
      const size = blobs.get(chosenHandle).size;
      run = { stop: false, limit: Math.max(size, 1) * GROWTH, lastYield: performance.now(),
              target: '', refusal: null, private: (await privateRoom(size)).room, held: null };
      lastEngine = 0;
      lastProgress = -1;
      lastPost = 0;
      download = null;
      let answer;
      try {
        answer = JSON.parse(await core.ccall('kw_decrypt', 'string', ['string', 'number'],
                                             [password, decoderReady ? 1 : 0], { async: true }));
        decoding = null;
      } catch (e) {
        answer = { ending: 'error', text: String(e && e.message || e) };
        if (decoding) decoding.abandon();
        decoding = null;
      }
      const published = answer.class === 'success' || answer.class === 'warning';
      if (published && run.held && run.held.committed) {
        kept = run.held;
        return { answer, privateName: kept.name };
      }
      if (!published || !download) return { answer };
      const blob = download.blob();
      download = null;
      if (!(await readable(blob, answer.size))) return { answer: { ending: 'too-large-for-browser' } };
      return { answer, blob };
    },
  };

  handlers.forget = forget;
  handlers.runsSomething = ({ name }) => core.ccall('kw_runs_something', 'string', ['string'], [name]);

  self.onmessage = async ({ data }) => {
    if (data.type === 'reply') {
      waiting.get(data.id)(data.value);
      waiting.delete(data.id);
    } else if (data.type === 'cancel') {
      run.stop = true;
      if (decoding) decoding.poke();
    } else if (data.type === 'decoder') {
      decoderPort = data.port;
      decoderPort.onmessage = ({ data: m }) => {
        if (m.type === 'ready') decoderReady = true;
        else if (decoding && m.run === decoding.run) decoding.receive(m);
      };
    } else if (data.type === 'decoder-lost') {
      decoderReady = false;
      if (decoding) decoding.fail();
    } else {
      post({ type: 'reply', id: data.id, value: await handlers[data.type](data) });
    }
  };

  loadModule({ kwBlobs, kwDecoding, kwProgress: progress }).then((module) => {
    core = module;
    return sweep().catch(() => {}).then(() => post({
      type: 'ready', texts: JSON.parse(core.ccall('kw_texts', 'string', [], [])),
    }));
  }, (e) => post({ type: 'failed', text: String(e && e.message || e) }));
};

if (self.name === DECODER) decoderRole();
else coreRole();
