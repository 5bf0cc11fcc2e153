// Where the core's bytes go, and its reads. Each holder: size, append(bytes), clear(),
// commit(), discard(), blob(); append and the rest answer false when the bytes could not be
// kept. The bytes appended may be a view of the module's memory: a holder copies what it keeps
// before it waits, and says whether it keeps (keeps) the bytes' buffer itself. The private file
// (private_file.js) is one more.

// A byte range of a blob, null when the browser cannot read it.
const slice = (blob, offset, length) =>
  blob.slice(offset, offset + length).arrayBuffer().then((b) => new Uint8Array(b), () => null);
const why = (e) => String(e && e.message || e);
// BYTES as a whole buffer of their own: a block that came in one, else a copy.
const owned = (bytes) => (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
  ? bytes : bytes.slice());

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
  constructor() { this.fill(new Blob([])); this.keeps = true; }
  async append(bytes) {
    this.parts.push(owned(bytes));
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
  constructor(run) { Object.assign(this, { run, size: 0, writes: [], keeps: true }); }
  request(message, transfer) {
    return this.run.ask(message, transfer).then((answer) => this.run.written(answer),
                                                (e) => this.run.written(why(e)));
  }
  async append(bytes) {
    const own = owned(bytes);
    this.writes.push(this.request({ type: 'write', bytes: own }, [own.buffer]));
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
  async discard() { await this.settle(); await this.run.ask({ type: 'abort' }).catch(() => {}); }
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
