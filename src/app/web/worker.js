// The page's workers: the core runs here, off the main thread, which only shows and listens. The
// chosen file is read in slices here; the result is held here (in the private file system,
// sealed, or collected for a download) or written into the file picked in the browser's Save
// dialog, through the handle the page passes on. A second worker made from the same script
// (named DECODER) inflates what the first decrypts (decoding.js). Their messages: messages.js.
// embed.js puts this last, after messages.js, the module's loader, holders.js, private_file.js,
// decoding.js, run.js and saving.js, inside the function the workers are made from.
'use strict';
const DECODER = 'kestrane-decoder';

const loadModule = (imports) => KestraneModule({
  wasmBinary: Uint8Array.from(atob(KestraneWasmBase64), (c) => c.charCodeAt(0)),
  ...imports,
});

// The core worker: the page's requests, and what the module calls (app/web/blob_stream.cpp,
// page_result.cpp, run_control.cpp, remote_decoding.cpp).
const coreRole = () => {
  let core = null;
  let page = null;  // the exchange with the main thread
  const holders = new Holders();
  const progress = new Progress((m) => page.post(m));
  let run = new Run(null, Infinity);  // none yet: nothing to stop or ask
  let running = Promise.resolve();  // the current kw_decrypt, until it returned
  let chosenHandle = 0;
  let payloadSize = 0;
  let download = null;  // the result's collector on the download path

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
      const { where, name, handle, text } = await page.ask({ type: 'choose', name: suggestedName })
        .catch((e) => ({ where: 'refused', text: why(e) }));
      if (where === 'download') return holders.add(download = new Collector());
      run.target = name || suggestedName;
      if (where === 'file') {
        const file = await PickedFile.open(handle, run);
        return file ? holders.add(file) : -1;
      }
      if (where === 'cancel') return 0;
      run.written(text);
      return -1;
    },
    refusal: () => run.refusal,
    target: () => run.target,
    // 0 once the verified result is in place, -1 when it could not be put there (the refusal
    // says why), -2 when the person gave the private result up. A private result waits here for
    // Save; -3 when a Save failed (the refusal says why): it stays for another Save.
    async publish(h, held) {
      const entry = holders.get(h);
      if (!(entry instanceof PrivateFile)) page.post({ type: 'publishing' });
      if (held && held !== h && !(await entry.fill(holders.get(held).blob()))) return -1;
      if (!entry.committed && !(await entry.commit())) return -1;
      return entry instanceof PrivateFile ? waitForSave(entry, run, page.post) : 0;
    },
    saveFailed(text) { page.post({ type: 'save-failed', text }); },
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

  // Gives up the held result (a new file, the tab going away) and waits until its run ended.
  const forget = async () => {
    if (run.offered) run.offered({ how: { where: 'forget' }, done: () => {} });
    if (run.ended) run.ended({ cancelled: true });
    run.stop = true;
    await running;
  };
  // private: the page can take the result out of the private file system (a Save dialog, or
  // the download helper), and the person has not turned from it.
  async function decrypt({ password, private: wanted }) {
    await forget();
    const room = wanted ? await privateStorage.room(payloadSize) : { room: false };
    run = new Run(page.ask, holders.get(chosenHandle).size, room.room);
    progress.reset();
    download = null;
    let answer;
    // As bytes: a password may hold U+0000, which a C string would end at.
    const typed = new TextEncoder().encode(password);
    const at = core._malloc(typed.length + 1);
    core.HEAPU8.set(typed, at);
    typed.fill(0);
    try {
      answer = JSON.parse(await core.ccall('kw_decrypt', 'string', ['number', 'number', 'number'],
                                           [at, typed.length, decoderReady ? 1 : 0], { async: true }));
    } catch (e) {
      answer = { ending: 'error', text: why(e) };
      if (decoding) decoding.abandon();
    } finally {
      core._free(at);
    }
    decoding = null;
    run.offered = null;
    const published = answer.class === 'success' || answer.class === 'warning';
    // The private file system failed the run (full, or cleared): the page offers the other path.
    if (!published && run.held && run.held.failed) return { answer: { ending: 'private-failed', text: run.held.failed.message } };
    if (!published || !download) return { answer };
    const blob = download.blob();
    download = null;
    if (!(await readable(blob, answer.size))) return { answer: { ending: 'too-large-for-browser' } };
    return { answer, blob };
  }

  const fromPage = {
    async open({ file }) {
      await forget();
      if (chosenHandle) holders.delete(chosenHandle);
      chosenHandle = holders.add(new ChosenFile(file));
      const answer = JSON.parse(await core.ccall('kw_open', 'string', ['number', 'number', 'string'],
                                                 [chosenHandle, file.size, file.name], { async: true }));
      payloadSize = answer.payloadSize || 0;
      return { ...answer, private: await privateStorage.room(payloadSize) };
    },
    decrypt(m) {
      const r = decrypt(m);
      running = r.then(() => {}, () => {});
      return r;
    },
    // Save pressed on the offered private result: where it goes, the page having asked.
    save(how) {
      if (!run.offered) throw new Error('Nothing is waiting to be saved.');
      return new Promise((done) => run.offered({ how, done }));
    },
    forget,
    // Once the module is not waiting inside a run (one waiting for Save ends right after it).
    async runsSomething({ name }) {
      await running;
      return core.ccall('kw_runs_something', 'string', ['string'], [name]);
    },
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
  loadModule({ kwBlobs, kwDecoding, kwProgress }).then(async (module) => {
    core = module;
    sealing.use(module);
    const swept = await privateStorage.sweep().catch(() => 0);
    page.post({ type: 'started', swept, texts: JSON.parse(core.ccall('kw_texts', 'string', [], [])) });
  }, (e) => page.post({ type: 'start-failed', text: why(e) }));
};

if (self.name === DECODER) decoderRole();
else coreRole();
