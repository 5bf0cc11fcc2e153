// The page around the core: a chosen or dropped file is read in slices by the module, shown the
// way the Windows program shows it, and decrypted into a file the user saves. Nothing is sent.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);

  // Blobs the module reads and writes through handles (web/blob_stream.cpp).
  const FOLD = 16 << 20;  // parts are folded into one Blob, which the browser may keep on disk
  class Collector {
    constructor() { this.clear(); }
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
  // A file the user chose in the browser's Save dialog, written as the result is produced. The
  // browser writes beside it and replaces it only at close(); abort() leaves it as it was.
  class SaveTarget {
    constructor(writable) { this.writable = writable; this.size = 0; }
    async append(bytes) {
      try { await this.writable.write(bytes); this.size += bytes.length; return true; } catch { return false; }
    }
    async clear() {
      try { await this.writable.truncate(0); this.size = 0; return true; } catch { return false; }
    }
    async fill(blob) { await this.writable.write(blob); this.size = blob.size; return true; }
    async commit() { await this.writable.close(); return true; }
    async discard() { await this.writable.abort(); }
    blob() { return new Blob([]); }
  }
  let target = null;  // where the current run's result goes: { entry, fileHandle }
  let saveError = null;  // why the browser refused it
  // The Save dialog needs the click's activation; a long decryption before it (a stream with no
  // password check) may outlast that, and the result is then offered as a download instead.
  const canAskWhere = () => typeof window.showSaveFilePicker === 'function' &&
      !(navigator.userActivation && !navigator.userActivation.isActive);
  const blobs = new Map();
  let nextHandle = 1;
  const register = (entry) => { const h = nextHandle++; blobs.set(h, entry); return h; };
  const slice = (blob, offset, length) =>
    blob.slice(offset, offset + length).arrayBuffer().then((b) => new Uint8Array(b), () => null);
  const kwBlobs = {
    // The module reads forward: the next slice is asked for while it works on this one, since a
    // slice of a file takes the browser about as long as decrypting it.
    async read(h, offset, length) {
      const entry = blobs.get(h);
      const blob = entry.blob();
      const ahead = entry.ahead;
      entry.ahead = null;
      const bytes = ahead && ahead.blob === blob && ahead.offset === offset && ahead.length === length
        ? await ahead.bytes : await slice(blob, offset, length);
      const next = offset + length;
      if (bytes && next < blob.size) {
        entry.ahead = { blob, offset: next, length, bytes: slice(blob, next, length) };
      }
      return bytes;
    },
    append: (h, bytes) => blobs.get(h).append(bytes),
    clear: (h) => blobs.get(h).clear(),
    create: () => register(new Collector()),
    size: (h) => blobs.get(h).size,
    release: (h) => { blobs.delete(h); },
    // Where the result goes (web/destination.cpp): a handle, 0 when the Save dialog was
    // cancelled, -1 when the browser refused.
    async choose(suggestedName) {
      try {
        if (!canAskWhere()) {
          target = { entry: new Collector() };
        } else {
          const fileHandle = await window.showSaveFilePicker({ suggestedName });
          target = { entry: new SaveTarget(await fileHandle.createWritable()), fileHandle };
        }
        return register(target.entry);
      } catch (e) {
        if (e && e.name === 'AbortError') return 0;
        saveError = e;
        return -1;
      }
    },
    // Puts the verified result in place, from the held blob when there is one.
    async publish(h, held) {
      try {
        const entry = blobs.get(h);
        if (held) await entry.fill(blobs.get(held).blob());
        return await entry.commit();
      } catch (e) {
        saveError = e;
        return false;
      }
    },
    // Never removes the chosen file: one that existed before the run must stay as it was.
    async discard(h) { await blobs.get(h).discard().catch(() => {}); },
  };

  const ui = {
    title: $('title'), prompt: $('prompt'), fromRow: $('from-row'), sender: $('sender'),
    nameRow: $('name-row'), nameCaption: $('name-caption'), name: $('name'), file: $('file'),
    drop: $('drop'), form: $('form'), password: $('password'), hide: $('hide'),
    progress: $('progress'), error: $('error'), errorCaption: $('error-caption'),
    errorText: $('error-text'), decrypt: $('decrypt'), result: $('result'), save: $('save'),
  };
  let core = null;
  let texts = {};
  let chosen = null;  // { handle, name, saveName, headerReadable }
  let busy = false;
  let resultUrl = null;

  // "&Decrypt": the letter after '&' is the access key, the '&' is not shown.
  const setLabel = (element, text) => {
    const at = text.indexOf('&');
    element.textContent = at < 0 ? text : text.slice(0, at) + text.slice(at + 1);
    if (at >= 0 && at + 1 < text.length) element.accessKey = text[at + 1].toLowerCase();
  };

  const showError = (caption, text) => {
    ui.errorCaption.textContent = caption || '';
    ui.errorText.textContent = text || '';
    ui.error.hidden = !caption && !text;
  };

  const setBusy = (value) => {
    busy = value;
    ui.file.disabled = value;
    ui.password.disabled = value || !chosen;
    ui.decrypt.disabled = value || !chosen;
    ui.progress.hidden = !value;
    if (value) document.body.dataset.state = 'busy';
  };

  const clearResult = () => {
    if (resultUrl) URL.revokeObjectURL(resultUrl);
    resultUrl = null;
    ui.result.hidden = true;
  };

  async function openFile(file) {
    if (!core || busy || !file) return;
    clearResult();
    showError();
    if (chosen) blobs.delete(chosen.handle);
    chosen = null;
    setBusy(true);
    const handle = register(new ChosenFile(file));
    let answer;
    try {
      answer = JSON.parse(await core.ccall('kw_open', 'string', ['number', 'number', 'string'],
                                           [handle, file.size, file.name], { async: true }));
    } finally {
      setBusy(false);
    }
    ui.title.textContent = answer.title;
    document.title = answer.title;
    if (answer.kind === 'error') {
      blobs.delete(handle);
      showError(answer.title, answer.text);
      document.body.dataset.state = 'failed';
      return;
    }
    chosen = { handle, name: file.name, saveName: answer.saveName, headerReadable: answer.headerReadable };
    ui.prompt.textContent = answer.prompt;
    ui.prompt.hidden = false;
    ui.fromRow.hidden = !answer.fromVisible;
    ui.sender.textContent = answer.sender;
    ui.nameRow.hidden = !answer.nameCaption;
    ui.nameCaption.textContent = answer.nameCaption;
    ui.name.textContent = answer.name;
    setBusy(false);
    document.body.dataset.state = 'opened';
    ui.password.focus();
  }

  async function decrypt(event) {
    event.preventDefault();
    if (!core || busy || !chosen) return;
    clearResult();
    showError();
    if (!chosen.headerReadable) {
      // As the program: red text, nothing written.
      showError('', texts.invalidFile);
      document.body.dataset.state = 'failed';
      return;
    }
    target = null;
    saveError = null;
    setBusy(true);
    ui.progress.value = 0;
    let answer;
    try {
      answer = JSON.parse(await core.ccall('kw_decrypt', 'string', ['string'],
                                           [ui.password.value], { async: true }));
    } catch (e) {
      answer = { outcome: 'error', caption: ui.title.textContent, text: String(e && e.message || e) };
    }
    if (answer.outcome === 'error' && saveError) {
      answer.caption = ui.title.textContent;
      answer.text = String(saveError.message || saveError);
    }
    setBusy(false);
    if (answer.outcome === 'cancelled') {
      // The Save dialog was cancelled: nothing written, nothing to say.
      document.body.dataset.state = 'cancelled';
      ui.decrypt.focus();
      return;
    }
    document.body.dataset.state = answer.outcome === 'ok' ? 'done' : 'failed';
    if (answer.outcome === 'ok') {
      offer(target, answer);
    } else if (answer.outcome === 'wrong-password') {
      showError(answer.caption, answer.text);
      ui.password.focus();
      ui.password.select();
    } else {
      showError(answer.caption, answer.text);
      ui.decrypt.focus();
    }
  }

  function offer(target, answer) {
    ui.result.hidden = false;
    ui.result.dataset.memory = String(answer.memory);  // the module's memory, for benchmarks
    if (target.fileHandle) {
      ui.save.removeAttribute('href');
      ui.save.textContent = target.fileHandle.name;
      ui.result.dataset.size = String(answer.size);
      ui.save.focus();
      return;
    }
    // Untyped bytes: the browser must not add an extension of its own guess to the name.
    resultUrl = URL.createObjectURL(new Blob([target.entry.blob()], { type: 'application/octet-stream' }));
    ui.save.href = resultUrl;
    ui.save.download = chosen.saveName;
    ui.save.textContent = chosen.saveName;
    ui.result.dataset.size = String(answer.size);
    ui.save.click();
    ui.save.focus();
  }

  function start(module) {
    core = module;
    texts = JSON.parse(core.ccall('kw_texts', 'string', [], []));
    document.title = texts.title;
    ui.title.textContent = texts.title;
    $('file-label').textContent = texts.openDialog;
    $('password-label').textContent = texts.enterPassword;
    $('from-caption').textContent = texts.from;
    $('hide-label').textContent = texts.hideTyping;
    $('result-caption').textContent = texts.saveDialog + ':';
    setLabel(ui.decrypt, texts.decrypt);
    // No accept filter: a package is recognised by its contents, whatever its name.
    ui.file.disabled = false;
    document.body.dataset.ready = 'true';
  }

  ui.file.addEventListener('change', () => openFile(ui.file.files[0]));
  ui.form.addEventListener('submit', decrypt);
  ui.hide.addEventListener('change', () => { ui.password.type = ui.hide.checked ? 'password' : 'text'; });
  // Enter on the check box runs Decrypt, as in the program.
  ui.hide.addEventListener('keydown', (e) => { if (e.key === 'Enter') ui.form.requestSubmit(); });
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (e) => { e.preventDefault(); ui.drop.classList.add('over'); });
  }
  document.addEventListener('dragleave', (e) => { if (!e.relatedTarget) ui.drop.classList.remove('over'); });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    ui.drop.classList.remove('over');
    if (e.dataTransfer && e.dataTransfer.files.length) openFile(e.dataTransfer.files[0]);
  });

  const wasm = Uint8Array.from(atob(KestraneWasmBase64), (c) => c.charCodeAt(0));
  KestraneModule({
    wasmBinary: wasm,
    kwBlobs,
    kwProgress: (value) => { ui.progress.value = value; ui.progress.textContent = value + '%'; },
  }).then(start, (e) => showError(ui.title.textContent, String(e)));
})();
