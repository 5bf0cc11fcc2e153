// A result held until verified and saved, in a file of the origin's private file system, written
// through a sync access handle: nothing outside the page sees it, and a file chosen in the Save
// dialog is asked for (and emptied by the browser) only once the result is whole.
// Sealed at rest: each record is encrypted and authenticated in place in the module's memory
// (app/web/sealing.cpp) under a key of this run that lives only there, so whatever a closed tab,
// a quit or a crash leaves in the profile is not the plaintext. Each file is named by its run and
// held under a lock of that name while the page lives, so that a later visit removes the files
// of closed tabs and no other's.
const PRIVATE = 'kestrane-result-';
// Records: a 4-byte length, the sealed bytes, their 16-byte tag; the record's number is its
// nonce. The bytes of one record at most.
const TAG = 16;
const RECORD = 1 << 20;

// The module's sealing, and the room in its memory where each record is sealed or opened.
const sealing = {
  module: null,
  scratch: 0,
  use(module) {
    this.module = module;
    this.scratch = module._malloc(4 + RECORD + TAG);
  },
  newKey() {
    const key = this.module._malloc(32);
    crypto.getRandomValues(this.module.HEAPU8.subarray(key, key + 32));
    return key;
  },
  dropKey(key) {
    this.module.HEAPU8.fill(0xff, key, key + 32);
    this.module._free(key);
  },
  // Record n of BYTES sealed: a view of the module's memory, good until the next call.
  seal(key, n, bytes) {
    const { HEAPU8 } = this.module;
    const at = this.scratch;
    new DataView(HEAPU8.buffer).setUint32(at, bytes.length, true);
    HEAPU8.set(bytes, at + 4);
    this.module._kw_seal(key, n, at, bytes.length);
    return HEAPU8.subarray(at, at + 4 + bytes.length + TAG);
  },
  // Record n read by READ(view, offset within the record) and opened: a view of its bytes,
  // good until the next call; null when it is short or not the record sealed.
  open(key, n, read) {
    const { HEAPU8 } = this.module;
    const at = this.scratch;
    if (read(HEAPU8.subarray(at, at + 4), 0) !== 4) return null;
    const length = new DataView(HEAPU8.buffer).getUint32(at, true);
    if (length > RECORD) return null;
    const rest = HEAPU8.subarray(at + 4, at + 4 + length + TAG);
    if (read(rest, 4) !== rest.length || !this.module._kw_unseal(key, n, at, length)) return null;
    return HEAPU8.subarray(at + 4, at + 4 + length);
  },
};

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
    // Removes what closed tabs left (files whose lock nobody holds); the bytes removed.
    async sweep() {
      const dir = await store();
      if (!dir) return 0;
      const held = new Set((await navigator.locks.query()).held.map((l) => l.name));
      let bytes = 0;
      for await (const [name, handle] of dir.entries()) {
        if (!name.startsWith(PRIVATE) || held.has(name)) continue;
        bytes += await handle.getFile().then((f) => f.size, () => 0);
        await dir.removeEntry(name).catch(() => {});
      }
      return bytes;
    },
    // Whether the result, of at least NEEDED bytes, fits sealed: { room, why: none|quota, free }.
    async room(needed) {
      if (!(await store())) return { room: false, why: 'none' };
      const { quota = 0, usage = 0 } = await navigator.storage.estimate().catch(() => ({}));
      const free = quota - usage;
      const sealed = needed + Math.ceil(needed / RECORD) * (4 + TAG);
      return free >= sealed ? { room: true, free } : { room: false, why: 'quota', free };
    },
  };
})();

// A failure of the private file itself (full, or removed with the site's data): the run then
// ends in the page's words, which offer the path without it.
class PrivateStorageFailed extends Error {}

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
    Object.assign(this, { run, root, name, access, unlock, key: sealing.newKey(), size: 0,
                          stored: 0, records: 0, committed: false, gone: false });
  }
  // Sealed and written before it returns: BYTES may be reused at once.
  async append(bytes) {
    try {
      for (let at = 0; at < bytes.length; at += RECORD) {
        const part = bytes.subarray(at, Math.min(at + RECORD, bytes.length));
        const record = sealing.seal(this.key, this.records, part);
        const n = this.access.write(record, { at: this.stored });
        this.stored += n;
        if (n !== record.length) throw new DOMException('The browser\'s storage is full.', 'QuotaExceededError');
        this.records++;
        this.size += part.length;
      }
      return true;
    } catch (e) {
      this.failed = new PrivateStorageFailed(why(e));
      return this.run.written(why(e));
    }
  }
  async clear() {
    try {
      this.access.truncate(0);
    } catch (e) {
      this.failed = new PrivateStorageFailed(why(e));
      return false;
    }
    Object.assign(this, { size: 0, stored: 0, records: 0 });
    return true;
  }
  // Kept open: the private copy is only read back, by this worker.
  async commit() {
    try {
      this.access.flush();
    } catch (e) {
      this.failed = new PrivateStorageFailed(why(e));
      return this.run.written(why(e));
    }
    this.committed = true;
    return true;
  }
  // The plaintext again, record by record: each call the next bytes (a view good until the next
  // call), an empty array at the end. Throws when the stored copy is gone or was changed.
  next() {
    this.readAt = this.readAt || { offset: 0, record: 0 };
    const at = this.readAt;
    if (at.offset >= this.stored) return new Uint8Array(0);
    const bytes = sealing.open(this.key, at.record,
                               (view, offset) => this.access.read(view, { at: at.offset + offset }));
    if (!bytes) throw new Error('The private copy is gone or was changed.');
    at.offset += 4 + bytes.length + TAG;
    at.record++;
    return bytes;
  }
  rewind() { this.readAt = null; }
  async discard() {
    if (this.gone) return;
    this.gone = true;
    sealing.dropKey(this.key);
    // Chromium's close never returns once the site's data were cleared (the file went with them):
    // a handle on a file gone is left to the worker's end.
    if (await this.root.getFileHandle(this.name).then(() => true, () => false)) {
      try { this.access.close(); } catch { /* closed */ }
      await this.root.removeEntry(this.name).catch(() => {});
    }
    this.unlock();
  }
  release() { if (!this.committed) this.discard(); }
  blob() { return new Blob([]); }
}
