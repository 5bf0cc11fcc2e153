// The page's workers: the core runs here, off the main thread, which only shows and listens. The
// chosen file is read in slices here; the result is held here (in the private file system, or
// collected for a download) or sent to the main thread, which alone may hold the file chosen in
// the browser's Save dialog. A second worker made from the same script (named DECODER) inflates
// what the first decrypts, side by side, over a channel the page gives them; without it the
// first does both. Their messages: messages.js.
// embed.js puts this after messages.js and the module's loader, inside the function the workers
// are made from.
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
  let port = null;  // the channel to the core worker
  let core = null;
  let run = 0;
  let abandonedUpTo = 0;  // an abandon may come before its run's begin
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
      port.post({ type: 'output', run, bytes, consumed }, [bytes.buffer]);
      return true;
    },
  };
  const call = (name, args) => core.ccall(name, 'number', args.map(() => 'number'), args,
                                          { async: true });
  const work = {
    begin(data) {
      run = data.run;
      credit = DECODED_CREDIT;
      stopped = run <= abandonedUpTo;
      core.ccall('kw_decoder_begin', null, [], []);
    },
    async input({ bytes }) {
      if (stopped) return;
      const at = core.ccall('kw_decoder_buffer', 'number', ['number'], [bytes.length]);
      core.HEAPU8.set(bytes, at);
      if ((await call('kw_decoder_write', [bytes.length])) !== 0 && !stopped) {
        stopped = true;
        port.post({ type: 'decode-failed', run });
      }
      port.post({ type: 'taken', run });
    },
    async finish() {
      if (stopped) return;
      const code = await call('kw_decoder_finish', []);
      stopped = true;
      port.post({ type: 'decoded', run, code });
    },
  };
  let queue = Promise.resolve();
  let ready = false;
  const fromCore = {
    // These two act at once; the rest waits its turn.
    credit(data) {
      if (data.run === run) credit++;
      poke();
    },
    abandon(data) {
      abandonedUpTo = Math.max(abandonedUpTo, data.run);
      if (data.run === run) stopped = true;
      poke();
    },
  };
  for (const kind of ['begin', 'input', 'finish']) {
    fromCore[kind] = (data) => { queue = queue.then(() => work[kind](data)); };
  }
  KestraneMessages.exchange(self, {
    port(data) {
      port = KestraneMessages.exchange(data.port, fromCore);
      if (ready) port.post({ type: 'decoder-ready' });
    },
  });
  loadModule({ kwDecoder }).then((module) => {
    core = module;
    ready = true;
    if (port) port.post({ type: 'decoder-ready' });
  }, () => {});  // the core worker decodes by itself
};

// A byte range of a blob, null when the browser cannot read it.
const slice = (blob, offset, length) =>
  blob.slice(offset, offset + length).arrayBuffer().then((b) => new Uint8Array(b), () => null);
const why = (e) => String(e && e.message || e);

// One run of Decrypt: Cancel, and a result past 100 times its package asks before going on;
// target: the name written to; refusal: the Save dialog's file refused, { name, text } in the
// browser's words; private: the private file system has room for the result, held: the result
// held there.
const GROWTH = 100;
// How long the worker works without listening to the page (each pause costs about 2 ms on a
// busy machine).
const LISTEN_MS = 200;
class Run {
  constructor(ask, packageSize = 0, privateRoom = false) {
    Object.assign(this, { ask, stop: false, limit: Math.max(packageSize, 1) * GROWTH,
                          lastYield: performance.now(), target: '', refusal: null,
                          private: privateRoom, held: null });
  }
  // The main thread answers a write to the Save dialog's file with true, or why it failed.
  written(answer) {
    if (answer === true) return true;
    if (!this.refusal) this.refusal = { name: this.target, text: String(answer) };
    return false;
  }
  // Once a result passes its limit, the page asks whether to go on; false when the run stops.
  async mayGrow(size) {
    if (!this.stop && size > this.limit) {
      this.limit = Infinity;
      this.stop = !(await this.ask({ type: 'grown', size }));
    }
    return !this.stop;
  }
  // Asked after each progress report: true when the next report should wait for a pause.
  due(size) {
    return this.stop || size > this.limit || performance.now() - this.lastYield >= LISTEN_MS;
  }
  // Lets the worker hear Cancel, and asks about a result growing past its limit; true to stop.
  async pause(size) {
    await nextTask();
    this.lastYield = performance.now();
    return !(await this.mayGrow(size));
  }
}
// A task of its own, after the messages already waiting (setTimeout would wait 4 ms or more).
const nextTask = (() => {
  let channel = null;
  let wake = null;
  return () => new Promise((resolve) => {
    if (!channel) {
      channel = new MessageChannel();
      channel.port1.onmessage = () => wake();
    }
    wake = resolve;
    channel.port2.postMessage(0);
  });
})();

// Where the core's bytes go. Each holder: size, append(bytes), clear(), fill(blob), commit(),
// discard(), blob(); append and the rest answer false when the bytes could not be kept.

// The chosen package, read only.
class ChosenFile {
  constructor(file) { this.file = file; this.size = file.size; }
  async append() { return false; }
  async clear() { return false; }
  blob() { return this.file; }
}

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

// The file chosen in the Save dialog, written by the main thread. A few writes may be on their
// way at once, so the worker rarely waits for the disk.
const IN_FLIGHT = 4;
class RemoteTarget {
  constructor(run) { this.run = run; this.size = 0; this.writes = []; }
  request(message, transfer) {
    return this.run.ask(message, transfer).then((answer) => this.run.written(answer));
  }
  async append(bytes) {
    this.writes.push(this.request({ type: 'write', bytes }, [bytes.buffer]));
    this.size += bytes.length;
    return this.writes.length < IN_FLIGHT || this.writes.shift();
  }
  async settle() {
    const all = await Promise.all(this.writes);
    this.writes = [];
    return all.every(Boolean);
  }
  async clear() { this.size = 0; return (await this.settle()) && this.request({ type: 'truncate' }); }
  async fill(blob) {
    this.size = blob.size;
    return (await this.settle()) && this.request({ type: 'write', bytes: blob });
  }
  async commit() { return (await this.settle()) && this.request({ type: 'close' }); }
  // Never removes the chosen file: one that existed before the run must stay as it was.
  async discard() { await this.settle(); await this.run.ask({ type: 'abort' }); }
  blob() { return new Blob([]); }
}

// A result held until verified, in a file of the origin's private file system, written
// through a sync access handle: nothing outside the page sees it, and a file chosen in the Save
// dialog is asked for (and emptied by the browser) only once the result is whole. Each file is
// named by its run and held under a lock of that name while the page lives, so that a later
// visit removes the files of closed tabs and no other's.
const PRIVATE = 'kestrane-result-';
const privateStorage = (() => {
  let root;  // the origin's private directory; null where the browser gives none
  const store = async () => {
    if (root !== undefined) return root;
    try {
      const dir = await navigator.storage.getDirectory();
      if (typeof FileSystemFileHandle.prototype.createSyncAccessHandle !== 'function' ||
          !navigator.locks) throw new Error('no sync access');
      root = dir;
    } catch {
      root = null;
    }
    return root;
  };
  return {
    store,
    // Removes what closed tabs left: files whose lock nobody holds.
    async sweep() {
      const dir = await store();
      if (!dir) return;
      const held = new Set((await navigator.locks.query()).held.map((l) => l.name));
      const names = [];
      for await (const name of dir.keys()) {
        if (name.startsWith(PRIVATE) && !held.has(name)) names.push(name);
      }
      await Promise.all(names.map((name) => dir.removeEntry(name).catch(() => {})));
    },
    // Room for the result, by the package's size.
    async room(size) {
      if (!(await store())) return { room: false, why: 'none' };
      const { quota = 0, usage = 0 } = await navigator.storage.estimate().catch(() => ({}));
      return quota - usage >= size ? { room: true } : { room: false, why: 'quota', free: quota - usage };
    },
  };
})();
class PrivateFile {
  static async create(run) {
    const root = await privateStorage.store();
    if (!root) return null;
    const name = PRIVATE + crypto.randomUUID();
    let unlock;
    const held = new Promise((resolve) => { unlock = resolve; });
    await new Promise((granted) => navigator.locks.request(name, () => { granted(); return held; }));
    try {
      const handle = await root.getFileHandle(name, { create: true });
      return new PrivateFile(run, root, name, await handle.createSyncAccessHandle(), unlock);
    } catch {
      await root.removeEntry(name).catch(() => {});
      unlock();
      return null;
    }
  }
  constructor(run, root, name, access, unlock) {
    Object.assign(this, { run, root, name, access, unlock, size: 0, committed: false });
  }
  async append(bytes) {
    try {
      const n = this.access.write(bytes, { at: this.size });
      this.size += n;
      if (n !== bytes.length) throw new DOMException('The browser\'s storage is full.', 'QuotaExceededError');
      return true;
    } catch (e) {
      return this.run.written(why(e));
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
  // Closed, not flushed: the private copy is only read back, by this browser, and a forced
  // write to the disk cost a second per 800 MiB.
  async commit() {
    try {
      this.access.close();
    } catch (e) {
      return this.run.written(why(e));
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

// The module's handles on holders, and its reads, which run ahead: the next slices are asked
// for while it works on this one, since the browser takes a while to hand over a slice of a
// file, longer on a busy machine. The last few slices stay: each pass rereads the header and
// the trailer.
const READ_AHEAD = 2;
const KEPT_SLICES = 8;
class Holders {
  constructor() { this.entries = new Map(); this.next = 1; }
  add(entry) { const h = this.next++; this.entries.set(h, entry); return h; }
  get(h) { return this.entries.get(h); }
  delete(h) { this.entries.delete(h); }
  read(h, offset, length) {
    const entry = this.get(h);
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
  }
}

// The bar moves at most every PROGRESS_MS, and always to its end: each message costs the
// worker about a millisecond on a busy machine. While the decoder works beside the engine, the
// engine's share counts only as far as the decoder has come with what it was sent (a few
// compressed bytes may take long to inflate); the bar never goes back.
const PROGRESS_MS = 50;
class Progress {
  constructor(post) { this.post = post; this.reset(); }
  reset() { this.engine = 0; this.last = -1; this.lastPost = 0; }
  report(engineValue, decoding) {
    this.engine = engineValue;
    let value = engineValue;
    if (decoding && decoding.code === null) {
      value = decoding.sentBytes ? Math.floor(value * decoding.consumed / decoding.sentBytes) : 0;
    }
    if (value <= this.last) return;
    this.last = value;
    const now = performance.now();
    if (value < 100 && now - this.lastPost < PROGRESS_MS) return;
    this.lastPost = now;
    this.post({ type: 'progress', value });
  }
}

// One run's decoding in the decoder worker: the decrypted blocks go there, the decoded ones come
// back and go on to the result's holder, in order. Numbered runs keep an abandoned run's late
// messages out.
let decodingRuns = 0;
class Decoding {
  constructor(port, target, run, progress) {
    Object.assign(this, { port, target, runState: run, progress });
    this.run = ++decodingRuns;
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
    port.post({ type: 'begin', run: this.run });
  }
  poke() { if (this.wake) this.wake(); this.wake = null; }
  halted() { return this.failed || this.stopped || this.runState.stop; }
  until(done) {
    const loop = async () => {
      while (!done() && !this.halted()) await new Promise((resolve) => { this.wake = resolve; });
    };
    return loop();
  }
  // -1 failed, -2 stopped, else the bytes handed on so far.
  verdict(value) { return this.failed ? -1 : this.stopped || this.runState.stop ? -2 : value; }
  receive(m) {
    this.chain = this.chain.then(() => this.handle(m)).catch(() => this.fail())
      .then(() => this.poke());
  }
  async handle(m) {
    if (m.type === 'taken') {
      this.taken++;
      this.consumed = this.sentAt[this.taken - 1];
    } else if (m.type === 'decoded') this.code = m.code;
    else if (m.type === 'decode-failed') this.fail();
    if (m.type !== 'output' || this.failed || this.stopped) return;
    this.consumed = Math.max(this.consumed, m.consumed);
    this.progress.report(this.progress.engine, this);
    this.total += m.bytes.length;
    if (!(await this.target.append(m.bytes))) {
      this.fail();
      return;
    }
    // A result past its limit asks here, while the decoder waits for room.
    if (!(await this.runState.mayGrow(this.total))) {
      this.abandon();
      return;
    }
    this.port.post({ type: 'credit', run: this.run });
  }
  fail() {
    this.failed = true;
    this.poke();
  }
  async write(bytes) {
    if (this.halted()) return this.verdict(0);
    this.sentBytes += bytes.length;
    this.sentAt.push(this.sentBytes);
    this.port.post({ type: 'input', run: this.run, bytes }, [bytes.buffer]);
    await this.until(() => this.sentAt.length - this.taken <= DECODE_AHEAD);
    return this.verdict(this.total);
  }
  async finish() {
    if (!this.halted()) {
      this.port.post({ type: 'finish', run: this.run });
      await this.until(() => this.code !== null);
    }
    if (this.code !== null && this.code < 0) this.failed = true;
    return this.verdict(this.code);
  }
  abandon() {
    if (!this.stopped) this.port.post({ type: 'abandon', run: this.run });
    this.stopped = true;
    this.poke();
    return this.total;
  }
}

// A collected result is offered only once the browser shows it holds every byte: from about
// 512 MiB up it may keep a Blob it can no longer read.
async function readable(blob, size) {
  if (blob.size !== size) return false;
  if (size === 0) return true;
  const bytes = await slice(blob, size - 1, 1);
  return bytes !== null && bytes.length === 1;
}

// The core worker: the page's requests, and what the module calls (app/web/blob_stream.cpp,
// destination.cpp, remote_decoding.cpp).
const coreRole = () => {
  let core = null;
  let page = null;  // the exchange with the main thread
  const holders = new Holders();
  const progress = new Progress((m) => page.post(m));
  let run = new Run(null, Infinity);  // none yet: nothing to stop or ask
  let chosenHandle = 0;
  let download = null;  // the result's collector on the download path
  let kept = null;  // the verified private result offered to the page, until saved or given up
  const forget = async () => {
    const k = kept;
    kept = null;
    if (k) await k.discard();
  };

  const kwBlobs = {
    read: (h, offset, length) => holders.read(h, offset, length),
    append: (h, bytes) => holders.get(h).append(bytes),
    clear: (h) => holders.get(h).clear(),
    create: () => holders.add(new Collector()),
    size: (h) => holders.get(h).size,
    release: (h) => {
      const entry = holders.get(h);
      holders.delete(h);
      if (entry && entry.release) entry.release();
    },
    // Where the private file system has room, the result is held there; else in a blob.
    async hold() {
      const file = run.private ? await PrivateFile.create(run) : null;
      if (file) run.held = file;
      return holders.add(file || new Collector());
    },
    // A handle, 0 when the Save dialog was cancelled, -1 when the browser refused it. A result
    // held privately is its own destination; with room, a checked one is held there too.
    async choose(suggestedName, held) {
      run.target = suggestedName;
      if (held && holders.get(held) instanceof PrivateFile) return held;
      if (run.private && !held) {
        const file = await PrivateFile.create(run);
        if (file) return holders.add(run.held = file);
      }
      const { where, name, text } = await page.ask({ type: 'choose', name: suggestedName });
      if (where === 'download') return holders.add(download = new Collector());
      run.target = name || suggestedName;
      if (where === 'file') return holders.add(new RemoteTarget(run));
      if (where === 'cancel') return 0;
      run.written(text);
      return -1;
    },
    refusal: () => run.refusal,
    target: () => run.target,
    async publish(h, held) {
      page.post({ type: 'publishing' });
      const entry = holders.get(h);
      if (held && !(await entry.fill(holders.get(held).blob()))) return false;
      return entry.commit();
    },
    // Never removes the chosen file: one that existed before the run must stay as it was.
    async discard(h) { await holders.get(h).discard().catch(() => {}); },
    due: (size) => run.due(size),
    stop: (size) => run.pause(size),
  };

  // Decoding in the decoder worker, once it says it is ready.
  let decoder = null;
  let decoderReady = false;
  let decoding = null;
  const fromDecoder = {
    'decoder-ready': () => { decoderReady = true; },
  };
  for (const kind of ['output', 'taken', 'decode-failed', 'decoded']) {
    fromDecoder[kind] = (m) => { if (decoding && m.run === decoding.run) decoding.receive(m); };
  }
  const kwDecoding = {
    start(h) {
      if (!decoderReady) return false;
      decoding = new Decoding(decoder, holders.get(h), run, progress);
      return true;
    },
    write: (bytes) => decoding.write(bytes),
    finish: () => decoding.finish(),
    total: () => decoding.total,
    abandon: () => decoding.abandon(),
  };

  const fromPage = {
    async open({ file }) {
      await forget();
      if (chosenHandle) holders.delete(chosenHandle);
      chosenHandle = holders.add(new ChosenFile(file));
      const answer = JSON.parse(await core.ccall('kw_open', 'string', ['number', 'number', 'string'],
                                                 [chosenHandle, file.size, file.name], { async: true }));
      return { ...answer, private: await privateStorage.room(file.size) };
    },
    async decrypt({ password }) {
      await forget();
      const size = holders.get(chosenHandle).size;
      run = new Run(page.ask, size, (await privateStorage.room(size)).room);
      progress.reset();
      download = null;
      let answer;
      try {
        // As bytes: a password may hold U+0000, which a C string would end at.
        const typed = new TextEncoder().encode(password);
        const at = core._malloc(typed.length + 1);
        core.HEAPU8.set(typed, at);
        typed.fill(0);
        try {
          answer = JSON.parse(await core.ccall('kw_decrypt', 'string', ['number', 'number', 'number'],
                                               [at, typed.length, decoderReady ? 1 : 0], { async: true }));
        } finally {
          core._free(at);
        }
        decoding = null;
      } catch (e) {
        answer = { ending: 'error', text: why(e) };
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
    forget,
    runsSomething: ({ name }) => core.ccall('kw_runs_something', 'string', ['string'], [name]),
    cancel() {
      run.stop = true;
      if (decoding) decoding.poke();
    },
    decoder({ port }) {
      decoder = KestraneMessages.exchange(port, fromDecoder);
    },
    'decoder-lost'() {
      decoderReady = false;
      if (decoding) decoding.fail();
    },
  };
  page = KestraneMessages.exchange(self, fromPage);

  const kwProgress = (value) => progress.report(value, decoding);
  loadModule({ kwBlobs, kwDecoding, kwProgress }).then((module) => {
    core = module;
    return privateStorage.sweep().catch(() => {}).then(() => page.post({
      type: 'started', texts: JSON.parse(core.ccall('kw_texts', 'string', [], [])),
    }));
  }, (e) => page.post({ type: 'start-failed', text: why(e) }));
};

if (self.name === DECODER) decoderRole();
else coreRole();
