// The page around the core: the core runs in workers (worker.js, made from kestrane.js), so this
// thread only shows, listens and holds the file chosen in the browser's Save dialog, which exists
// only here. A chosen or dropped file is read in slices by the worker. Nothing is sent.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  // The page's own words; the program's texts come from the core.
  const words = {
    decrypting: (percent) => `Decrypting... ${percent}%`,
    noCore: 'The page could not start: its file kestrane.js is missing or damaged.',
    noWorkerCaption: 'The page could not start',
    noWorker: 'This browser does not run the page\'s background workers, which decrypt the file. ' +
        'Open the page in a current browser, or use the command-line tool: kestrane decrypt FILE',
    workerFailed: (why) => `The page's background worker stopped while starting${why ? ` (${why})` : ''}. ` +
        'Reload the page; if this stays, use the command-line tool: kestrane decrypt FILE',
    blockedByPolicy: 'The site serving this page forbids the background worker it needs ' +
        '(its Content-Security-Policy does not allow workers from blob:). Open the page from disk ' +
        'or from a site that allows them, or use the command-line tool: kestrane decrypt FILE',
    noPrivate: (why) => `${why} The result is written where you save it as it is decrypted. ` +
        'Choose a new name in the Save dialog: the browser empties an existing file you choose ' +
        'at once, and a failed or cancelled decryption leaves it empty.',
    noPrivateStore: 'This browser gives the page no private storage to hold the result until it ' +
        'is verified.',
    noPrivateRoom: (free) => `This browser's private storage has room for ${Math.floor(free / 1048576)} ` +
        'MiB, too little to hold the result until it is verified.',
    // The browser empties a file the moment it is picked, before the page may look at it: by
    // then refusing would leave neither the package nor its result.
    samePackage: 'You chose the encrypted file itself: the browser emptied it when you chose it, ' +
        'so it now holds its decrypted result instead.',
    saving: 'Saving...',
    tooLargeCaption: 'Too large for this browser',
    tooLarge: 'The decrypted file is larger than this browser can hold, so nothing was saved. ' +
        'Open the file in a browser that asks where to save (one with a Save dialog for pages), ' +
        'or decrypt it with the command-line tool: kestrane decrypt FILE',
    grown: (size) => `The decrypted file has grown to ${Math.round(size / 1048576)} MiB, more ` +
        'than 100 times the encrypted file. It may fill the disk. Go on decrypting?',
    goOn: 'Go on',
    ready: 'Decrypted. Save it as:',
    risky: (type) => `Files of type .${type} run a program or open another place when opened: ` +
        'open this one only if you expected it from the sender.',
  };

  const ui = {
    title: $('title'), prompt: $('prompt'), promptDetail: $('prompt-detail'), fromRow: $('from-row'), sender: $('sender'),
    nameRow: $('name-row'), nameCaption: $('name-caption'), name: $('name'), file: $('file'),
    drop: $('drop'), form: $('form'), password: $('password'), hide: $('hide'),
    progressRow: $('progress-row'), progress: $('progress'), progressLabel: $('progress-label'),
    question: $('question'), questionText: $('question-text'), goOn: $('go-on'),
    error: $('error'), errorCaption: $('error-caption'), errorText: $('error-text'),
    decrypt: $('decrypt'), cancel: $('cancel'), result: $('result'),
    resultCaption: $('result-caption'), save: $('save'), warning: $('warning'),
    unverified: $('unverified'), unverifiedCaption: $('unverified-caption'),
    unverifiedText: $('unverified-text'),
    loading: $('loading'), stalled: $('stalled'), fallback: $('fallback'),
  };
  let worker = null;
  let source = null;  // the worker's script, a blob URL until the worker is ready
  let texts = {};
  // The chosen file, the one place it is held: { file, handle (where the browser gave one, to
  // refuse it as its own destination), saveName, refusal (the ending Decrypt tells at once),
  // privateName (its verified result, private to the page, until saved or given up) }.
  let chosen = null;
  let busy = false;
  let waitingFile = null;  // chosen before the worker was ready
  let resultUrl = null;

  // The exchange with the core worker (messages.js).
  let core = null;
  const call = (message) => core.ask(message);

  // The file chosen in the browser's Save dialog, the one place it is held: { handle, writable }.
  // Picked when Save is pressed on a verified private result, or, without private storage, as
  // the run decrypts, when the worker's writes go to it in order, each answered with true or the
  // browser's words for why it failed (the core words the ending).
  let destination = null;
  let writes = Promise.resolve();
  const why = (e) => String(e && e.message || e);
  const queue = (f) => (writes = writes.then(f).then(() => true, why));
  // The Save dialog; null when cancelled. The browser empties an existing file the moment it is
  // picked.
  async function pickDestination(suggestedName) {
    try {
      destination = { handle: await window.showSaveFilePicker({ suggestedName }), writable: null };
    } catch (e) {
      if (e && e.name === 'AbortError') return null;
      throw e;
    }
    return destination;
  }
  // The Save dialog needs the click's activation; a long decryption before it (a stream with no
  // password check) may outlast that, and the result is then offered as a download instead.
  const canAskWhere = () => typeof window.showSaveFilePicker === 'function' &&
      !(navigator.userActivation && !navigator.userActivation.isActive);
  let answerGrown = null;

  // What the worker tells and asks this thread.
  const fromWorker = {
    started: (m) => start(m.texts),
    'start-failed': (m) => failStart(m.text),
    progress: (m) => showProgress(m.value),
    // The verified result is being put in place: past stopping.
    publishing: () => { ui.cancel.disabled = true; },
    async choose({ name }) {
      if (!canAskWhere()) return { where: 'download' };
      try {
        if (!(await pickDestination(name))) return { where: 'cancel' };
        destination.writable = await destination.handle.createWritable();
        return { where: 'file', name: destination.handle.name };
      } catch (e) {
        return { where: 'refused', name: destination ? destination.handle.name : name, text: why(e) };
      }
    },
    write: ({ bytes }) => queue(() => destination.writable.write(bytes)),
    truncate: () => queue(() => destination.writable.truncate(0)),
    close: () => queue(() => destination.writable.close()),
    // Never removes the chosen file: one that existed before the run must stay as it was.
    abort: () => queue(() => destination.writable.abort()),
    grown: ({ size }) => new Promise((resolve) => {
      ui.questionText.textContent = words.grown(size);
      ui.question.hidden = false;
      answerGrown = (yes) => {
        answerGrown = null;
        ui.question.hidden = true;
        ui.cancel.focus();
        resolve(yes);
      };
      ui.goOn.focus();
    }),
  };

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

  const showProgress = (value) => {
    ui.progress.value = value;
    ui.progress.textContent = `${value}%`;
    ui.progressLabel.textContent = words.decrypting(value);
  };

  // running: a decryption, with its bar and Cancel, which keeps the focus meanwhile.
  const setBusy = (value, running) => {
    busy = value;
    ui.progressRow.hidden = !running;
    ui.cancel.hidden = !running;
    ui.cancel.disabled = false;
    if (running) ui.cancel.focus();
    ui.file.disabled = value || !worker;
    ui.password.disabled = value || !chosen;
    ui.decrypt.disabled = value || !chosen;
    if (value) document.body.dataset.state = 'busy';
  };

  const clearResult = () => {
    if (resultUrl) URL.revokeObjectURL(resultUrl);
    resultUrl = null;
    ui.result.hidden = true;
    ui.warning.hidden = true;
    ui.unverified.hidden = true;
  };

  const showHeader = (answer) => {
    ui.title.textContent = answer.title;
    document.title = answer.title;
    ui.prompt.textContent = answer.prompt || '';
    ui.prompt.hidden = !answer.prompt;
    ui.promptDetail.textContent = answer.promptDetail || '';
    ui.promptDetail.hidden = !answer.promptDetail;
    ui.fromRow.hidden = !answer.fromVisible;
    ui.sender.textContent = answer.sender || '';
    ui.nameRow.hidden = !answer.nameCaption;
    ui.nameCaption.textContent = answer.nameCaption || '';
    ui.name.textContent = answer.name || '';
  };

  async function openFile(file, handle = null) {
    if (!file) return;
    if (!worker || !texts.title) {
      waitingFile = { file, handle };
      return;
    }
    if (busy) return;
    clearResult();
    showError();
    chosen = null;
    ui.password.value = '';
    setBusy(true, false);
    let answer;
    try {
      answer = await call({ type: 'open', file });
    } catch (e) {
      answer = { kind: 'error', title: texts.title, text: why(e) };
    }
    // A package shows its header even when it is refused, as the program does; the refusal is
    // told when Decrypt is pressed. Anything else refused has nothing to show.
    const refused = answer.ending !== undefined;
    if (answer.kind === 'package' || (answer.kind === 'file' && !refused)) {
      chosen = { file, handle, saveName: answer.saveName, refusal: refused ? answer : null,
                 privateName: null };
    }
    // Said before decrypting: without a private place, the Save dialog's file is the place.
    const room = answer.private || { room: true };
    ui.fallback.textContent = room.room ? '' :
      words.noPrivate(room.why === 'quota' ? words.noPrivateRoom(room.free) : words.noPrivateStore);
    ui.fallback.hidden = !chosen || room.room;
    setBusy(false, false);
    if (!chosen) {
      showHeader({ title: answer.title });
      showError(answer.kind === 'error' ? answer.title : answer.caption, answer.text);
      document.body.dataset.state = 'failed';
      ui.file.focus();
      return;
    }
    showHeader(answer);
    document.body.dataset.state = 'opened';
    ui.password.focus();
  }

  async function decrypt(event) {
    event.preventDefault();
    if (!worker || busy || !chosen) return;
    clearResult();
    showError();
    if (chosen.refusal) {
      // Nothing asked, nothing written.
      showError(chosen.refusal.caption, chosen.refusal.text);
      document.body.dataset.state = 'failed';
      return;
    }
    destination = null;
    writes = Promise.resolve();
    showProgress(0);
    setBusy(true, true);
    let r;
    try {
      r = await call({ type: 'decrypt', password: ui.password.value });
    } catch (e) {
      r = { answer: { ending: 'error', text: why(e) } };
    }
    await writes;
    // Every ending comes worded by the core, but for the page's own two.
    const answer = r.answer;
    if (answer.ending === 'error') answer.caption = answer.caption || ui.title.textContent;
    if (answer.ending === 'too-large-for-browser') {
      answer.caption = words.tooLargeCaption;
      answer.text = words.tooLarge;
    }
    setBusy(false, false);
    if (answer.class === 'cancelled') {
      // Cancel, or the Save dialog cancelled: nothing written, nothing to say.
      document.body.dataset.state = 'cancelled';
      ui.decrypt.focus();
      return;
    }
    const published = answer.class === 'success' || answer.class === 'warning';
    if (published) {
      ui.password.value = '';
      chosen.privateName = r.privateName || null;
      await offer(r.blob, answer);
      document.body.dataset.state = 'done';  // offered, the focus on it
      return;
    }
    document.body.dataset.state = 'failed';
    if (answer.class === 'wrong-password') {
      showError(answer.caption, answer.text);
      ui.password.focus();
      ui.password.select();
    } else {
      showError(answer.caption, answer.text);
      ui.decrypt.focus();
    }
  }

  // The type of a name that runs something when opened, by the core's list; '' when none.
  const runsSomething = (name) => call({ type: 'runsSomething', name }).catch(() => '');
  const warnFor = async (name) => {
    const type = await runsSomething(name);
    ui.warning.textContent = type ? words.risky(type) : '';
    ui.warning.hidden = !type;
  };
  const showSaved = async (name) => {
    ui.resultCaption.textContent = texts.savedAs.replace('%s', '').trim();
    ui.save.removeAttribute('href');
    ui.save.removeAttribute('download');
    ui.save.textContent = name;
    await warnFor(name);
  };

  async function offer(blob, answer) {
    // Saved, but nothing vouches for the result: said beside it, not instead of it.
    ui.unverifiedCaption.textContent = answer.caption || '';
    ui.unverifiedText.textContent = answer.text || '';
    ui.unverified.hidden = answer.class !== 'warning';
    ui.result.hidden = false;
    ui.result.dataset.memory = String(answer.memory);  // the module's memory, for benchmarks
    ui.result.dataset.size = String(answer.size);
    if (destination) {
      await showSaved(destination.handle.name);
      ui.result.focus();  // the line, since a saved name is no link
      return;
    }
    if (chosen.privateName) {
      // Verified and private: saved where the person says when Save is pressed, else
      // downloaded straight from the private file, which the browser streams from disk.
      ui.resultCaption.textContent = words.ready;
      ui.save.textContent = chosen.saveName;
      if (typeof window.showSaveFilePicker === 'function') {
        ui.save.href = '#';
        ui.save.removeAttribute('download');
      } else {
        const root = await navigator.storage.getDirectory();
        const file = await (await root.getFileHandle(chosen.privateName)).getFile();
        resultUrl = URL.createObjectURL(file);
        ui.save.href = resultUrl;
        ui.save.download = chosen.saveName;
      }
      await warnFor(chosen.saveName);
      ui.save.focus();
      return;
    }
    // Untyped bytes: the browser must not add an extension of its own guess to the name. The
    // person presses Save: nothing lands in the downloads by itself.
    resultUrl = URL.createObjectURL(new Blob([blob], { type: 'application/octet-stream' }));
    ui.resultCaption.textContent = words.ready;
    ui.save.href = resultUrl;
    ui.save.download = chosen.saveName;
    ui.save.textContent = chosen.saveName;
    await warnFor(chosen.saveName);
    ui.save.focus();
  }

  // Save on a private result where the browser has a Save dialog: asked now, with this click's
  // activation; the private copy goes once the chosen file holds all of it.
  async function saveAs(event) {
    if (!chosen || !chosen.privateName || ui.save.hasAttribute('download')) return;
    event.preventDefault();
    if (busy || !ui.save.hasAttribute('href')) return;
    const { privateName, saveName, handle: packageHandle } = chosen;
    let picked;
    try {
      picked = await pickDestination(saveName);
    } catch (e) {
      showError(texts.errorCaption, saveFailed(saveName, why(e)));
    }
    if (!picked) {
      document.body.dataset.state = 'done';
      return;
    }
    const fileHandle = picked.handle;
    showError();
    const samePackage = Boolean(packageHandle) &&
        await packageHandle.isSameEntry(fileHandle).catch(() => false);
    busy = true;
    ui.file.disabled = true;
    ui.resultCaption.textContent = words.saving;
    document.body.dataset.state = 'saving';
    let failed = null;
    try {
      const root = await navigator.storage.getDirectory();
      const file = await (await root.getFileHandle(privateName)).getFile();
      picked.writable = await fileHandle.createWritable();
      await copyTo(file, picked.writable);
    } catch (e) {
      failed = why(e);
    }
    busy = false;
    ui.file.disabled = false;
    if (failed !== null) {
      ui.resultCaption.textContent = words.ready;
      showError(texts.errorCaption, saveFailed(fileHandle.name, failed));
      document.body.dataset.state = 'done';
      ui.save.focus();
      return;
    }
    if (chosen && chosen.privateName === privateName) chosen.privateName = null;
    await showSaved(fileHandle.name);
    if (samePackage) {
      ui.warning.textContent = [words.samePackage, ui.warning.hidden ? '' : ui.warning.textContent]
        .filter(Boolean).join(' ');
      ui.warning.hidden = false;
    }
    ui.result.focus();
    // Told first: the browser takes about a second per 500 MiB to remove the private copy.
    await call({ type: 'forget' }).catch(() => {});
    document.body.dataset.state = 'saved';
  }
  // As one blob, which the browser copies from its own file without handing the bytes to the
  // page: memory stays flat at any size. The chosen file is given up (not removed) on a
  // failure, and the browser then leaves it as the dialog left it.
  async function copyTo(file, writable) {
    try {
      await writable.write(file);
    } catch (e) {
      await writable.abort().catch(() => {});
      throw e;
    }
    await writable.close();
  }
  const saveFailed = (name, text) => texts.saveFailed.replace('%s', name).replace('%s', text);

  function start(fromCore) {
    texts = fromCore;
    document.title = texts.title;
    ui.title.textContent = texts.title;
    $('file-label').textContent = texts.openDialog;
    $('password-label').textContent = texts.enterPassword;
    $('from-caption').textContent = texts.from;
    $('hide-label').textContent = texts.hideTyping;
    setLabel(ui.decrypt, texts.decrypt);
    setLabel(ui.cancel, texts.cancel);
    ui.goOn.textContent = words.goOn;
    // No accept filter: a package is recognised by its contents, whatever its name.
    ui.file.disabled = false;
    ui.loading.hidden = true;
    ui.stalled.remove();
    document.body.dataset.ready = 'true';
    URL.revokeObjectURL(source);
    if (waitingFile) openFile(waitingFile.file, waitingFile.handle);
    waitingFile = null;
  }

  // caption: what is wrong, when it is not the core's file.
  // The first reason the page could not start is the one told.
  let startFailed = false;
  function failStart(text, caption = words.noCore, detail = text) {
    if (startFailed) return;
    startFailed = true;
    ui.loading.hidden = true;
    ui.stalled.remove();
    showError(caption, detail);
    document.body.dataset.state = 'failed';
  }

  ui.file.addEventListener('change', () => openFile(ui.file.files[0]));
  // Where the browser has its own Open dialog, the package's handle comes with it.
  ui.file.addEventListener('click', async (e) => {
    if (typeof window.showOpenFilePicker !== 'function') return;
    e.preventDefault();
    try {
      const [handle] = await window.showOpenFilePicker();
      openFile(await handle.getFile(), handle);
    } catch {
      // Cancelled: the chosen file stays.
    }
  });
  ui.save.addEventListener('click', saveAs);
  ui.form.addEventListener('submit', decrypt);
  ui.cancel.addEventListener('click', () => {
    if (answerGrown) answerGrown(false);
    core.post({ type: 'cancel' });
  });
  ui.goOn.addEventListener('click', () => { if (answerGrown) answerGrown(true); });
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
    if (!e.dataTransfer || !e.dataTransfer.files.length) return;
    const item = e.dataTransfer.items && e.dataTransfer.items[0];
    // Asked at once: the drop's items are readable only during this event.
    const handle = item && item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
    const file = e.dataTransfer.files[0];
    Promise.resolve(handle).catch(() => null).then((h) => openFile(file, h && h.kind === 'file' ? h : null));
  });

  // kestrane.js comes after this script: a file chosen or dropped meanwhile waits for it.
  document.body.dataset.ready = 'false';
  document.addEventListener('DOMContentLoaded', () => {
    if (typeof KestraneWorker !== 'function' || typeof KestraneMessages !== 'object') {
      failStart('');
      return;
    }
    // Made from the function's own text: a worker from a blob runs under this page's policy (one
    // from a URL would run under none on a static host), and from disk it is the only kind
    // allowed.
    if (typeof Worker !== 'function') {
      failStart('', words.noWorkerCaption, words.noWorker);
      return;
    }
    // A host's policy that forbids blob: workers is reported here, and by the worker's error.
    document.addEventListener('securitypolicyviolation', (e) => {
      if (!texts.title && /worker|script/.test(e.effectiveDirective) && e.blockedURI.startsWith('blob')) {
        failStart('', words.noWorkerCaption, words.blockedByPolicy);
      }
    });
    source = URL.createObjectURL(new Blob([`(${KestraneWorker})()`], { type: 'text/javascript' }));
    try {
      worker = new Worker(source);
    } catch (e) {
      failStart('', words.noWorkerCaption,
                e && e.name === 'SecurityError' ? words.blockedByPolicy : words.workerFailed(why(e)));
      return;
    }
    core = KestraneMessages.exchange(worker, fromWorker);
    worker.onerror = onError;
    // A second worker inflates what the first decrypts, over their own channel; without it the
    // first does both.
    try {
      const decoder = new Worker(source, { name: 'kestrane-decoder' });
      const channel = new MessageChannel();
      decoder.onerror = (e) => {
        e.preventDefault();
        core.post({ type: 'decoder-lost' });
      };
      decoder.postMessage({ type: 'port', port: channel.port1 }, [channel.port1]);
      core.post({ type: 'decoder', port: channel.port2 }, [channel.port2]);
    } catch {
      // One worker it is.
    }
  });
  function onError(e) {
    e.preventDefault();
    core.failAll(new Error(e.message || 'The page\'s worker stopped'));
    if (!texts.title) failStart('', words.noWorkerCaption, words.workerFailed(e.message || ''));
  }
})();
