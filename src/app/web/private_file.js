// A result held until verified and saved, in a file of the origin's private file system, written
// through a sync access handle: nothing outside the page sees it, and a file chosen in the Save
// dialog is asked for (and emptied by the browser) only once the result is whole.
// Sealed at rest: each write is encrypted under a key of this run that lives only in this
// worker's memory, so whatever a closed tab, a quit or a crash leaves in the profile is not the
// plaintext. Each file is named by its run and held under a lock of that name while the page
// lives, so that a later visit removes the files of closed tabs and no other's.
const PRIVATE = 'kestrane-result-';
// Records: a 4-byte length, then the sealed bytes with their 16-byte tag; the record's number is
// its nonce.
const TAG = 16;
const privateStorage = (() => {
  let root;  // the origin's private directory; null where the browser gives none
  const store = async () => {
    if (root !== undefined) return root;
    try {
      const dir = await navigator.storage.getDirectory();
      if (typeof FileSystemFileHandle.prototype.createSyncAccessHandle !== 'function' ||
          !navigator.locks || !crypto.subtle) throw new Error('no sync access');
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
    // Whether the result, of at least NEEDED bytes, fits: { room, why: none|quota, free }.
    async room(needed) {
      if (!(await store())) return { room: false, why: 'none' };
      const { quota = 0, usage = 0 } = await navigator.storage.estimate().catch(() => ({}));
      const free = quota - usage;
      return free >= needed ? { room: true, free } : { room: false, why: 'quota', free };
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
      const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false,
                                                  ['encrypt', 'decrypt']);
      const handle = await root.getFileHandle(name, { create: true });
      return new PrivateFile(run, root, name, key, await handle.createSyncAccessHandle(), unlock);
    } catch {
      await root.removeEntry(name).catch(() => {});
      unlock();
      return null;
    }
  }
  constructor(run, root, name, key, access, unlock) {
    Object.assign(this, { run, root, name, key, access, unlock, size: 0, stored: 0, records: 0,
                          committed: false, gone: false });
  }
  static nonce(n) {
    const iv = new Uint8Array(12);
    new DataView(iv.buffer).setUint32(8, n);
    return iv;
  }
  async append(bytes) {
    try {
      const sealed = new Uint8Array(await crypto.subtle.encrypt(
          { name: 'AES-GCM', iv: PrivateFile.nonce(this.records) }, this.key, bytes));
      const length = new Uint8Array(4);
      new DataView(length.buffer).setUint32(0, bytes.length);
      for (const part of [length, sealed]) {
        const n = this.access.write(part, { at: this.stored });
        this.stored += n;
        if (n !== part.length) throw new DOMException('The browser\'s storage is full.', 'QuotaExceededError');
      }
      this.records++;
      this.size += bytes.length;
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
  // Kept open, and not flushed: the private copy is only read back, by this worker.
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
  // The plaintext again, record by record: each call the next bytes, an empty array at the end.
  // Throws when the stored copy is gone or was changed.
  async next() {
    this.readAt = this.readAt || { offset: 0, record: 0 };
    const at = this.readAt;
    if (at.offset >= this.stored) return new Uint8Array(0);
    const head = new Uint8Array(4);
    if (this.access.read(head, { at: at.offset }) !== 4) throw new Error('The private copy is gone.');
    const sealed = new Uint8Array(new DataView(head.buffer).getUint32(0) + TAG);
    if (this.access.read(sealed, { at: at.offset + 4 }) !== sealed.length) {
      throw new Error('The private copy is gone.');
    }
    const plain = await crypto.subtle.decrypt(
        { name: 'AES-GCM', iv: PrivateFile.nonce(at.record) }, this.key, sealed);
    at.offset += 4 + sealed.length;
    at.record++;
    return new Uint8Array(plain);
  }
  rewind() { this.readAt = null; }
  async discard() {
    if (this.gone) return;
    this.gone = true;
    try { this.access.close(); } catch { /* closed */ }
    await this.root.removeEntry(this.name).catch(() => {});
    this.unlock();
  }
  release() { if (!this.committed) this.discard(); }
  blob() { return new Blob([]); }
}
