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

// The file picked in the Save dialog, written here through the handle the page passed on. The
// browser's own write into it is the slow part: it takes the bytes in large steps, and the next
// step fills while the browser writes the last one. Never removed: a file that existed before
// the run must stay as it was when the result is not put in place.
const STEP = 8 << 20;
class PickedFile {
  // The file opened for writing; null when the browser refused it (the run's refusal says why).
  static async open(handle, run) {
    try {
      return new PickedFile(run, await handle.createWritable());
    } catch (e) {
      run.written(why(e));
      return null;
    }
  }
  constructor(run, writable) {
    Object.assign(this, { run, writable, size: 0, filled: 0, writing: Promise.resolve(true),
                          steps: [new Uint8Array(STEP), new Uint8Array(STEP)] });
  }
  // One write after the one before, its answer as the run keeps it; data is not touched until
  // its answer came.
  write(data) {
    this.writing = this.writing.then((ok) => ok && this.writable.write(data).then(
      () => true, (e) => this.run.written(why(e))));
    return this.writing;
  }
  async append(bytes) {
    for (let at = 0; at < bytes.length;) {
      const n = Math.min(bytes.length - at, STEP - this.filled);
      this.steps[0].set(bytes.subarray(at, at + n), this.filled);
      this.filled += n;
      at += n;
      if (this.filled === STEP && !(await this.flush())) return false;
    }
    this.size += bytes.length;
    return true;
  }
  // Hands the filled step to the browser; true once the one before it is written, and the next
  // step free.
  flush() {
    const n = this.filled;
    this.filled = 0;
    if (n === 0) return this.writing;
    const written = this.writing;
    this.write(this.steps[0].subarray(0, n));
    this.steps.reverse();
    return written;
  }
  async clear() {
    this.size = this.filled = 0;
    return this.write({ type: 'truncate', size: 0 });
  }
  async fill(blob) {
    this.size = blob.size;
    return (await this.clear()) && this.write(blob);
  }
  async commit() {
    this.flush();
    if (!(await this.writing)) return false;
    try {
      await this.writable.close();
      return true;
    } catch (e) {
      return this.run.written(why(e));
    }
  }
  async discard() {
    await this.writing;
    await this.writable.abort().catch(() => {});
  }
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
