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
  // Shortcuts, scripts and pages: opening one runs or fetches something.
  const riskyTypes = new Set(['lnk', 'url', 'desktop', 'webloc', 'scf', 'bat', 'cmd', 'com', 'exe',
    'scr', 'pif', 'msi', 'ps1', 'vbs', 'vbe', 'js', 'jse', 'wsf', 'wsh', 'hta', 'jar', 'reg', 'sh',
    'command', 'app', 'html', 'htm', 'xhtml', 'mht', 'mhtml', 'svg', 'application', 'appref-ms']);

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
    loading: $('loading'), stalled: $('stalled'),
  };
  let worker = null;
  let source = null;  // the worker's script, a blob URL until the worker is ready
  let texts = {};
  let chosen = null;  // { saveName, refusal }: refusal, the ending Decrypt tells at once
  let busy = false;
  let waitingFile = null;  // chosen before the worker was ready
  let resultUrl = null;

  // Calls into the worker, answered by a reply with the same id.
  const waiting = new Map();
  let nextId = 1;
  const call = (message) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject });
    worker.postMessage({ ...message, id });
  });

  // The file chosen in the Save dialog; the worker's writes go to it in order, each answered
  // with true or the browser's words for why it failed (the core words the ending).
  let target = null;  // { fileHandle, writable }
  let writes = Promise.resolve();
  const why = (e) => String(e && e.message || e);
  const queue = (f) => (writes = writes.then(f).then(() => true, why));
  // The Save dialog needs the click's activation; a long decryption before it (a stream with no
  // password check) may outlast that, and the result is then offered as a download instead.
  const canAskWhere = () => typeof window.showSaveFilePicker === 'function' &&
      !(navigator.userActivation && !navigator.userActivation.isActive);
  let answerGrown = null;

  // What the worker asks of this thread.
  const fromWorker = {
    ready: (m) => start(m.texts),
    failed: (m) => failStart(m.text),
    progress: (m) => showProgress(m.value),
    async choose({ name }) {
      if (!canAskWhere()) return { where: 'download' };
      let fileHandle = null;
      try {
        fileHandle = await window.showSaveFilePicker({ suggestedName: name });
        target = { fileHandle, writable: await fileHandle.createWritable() };
        return { where: 'file', name: fileHandle.name };
      } catch (e) {
        if (e && e.name === 'AbortError') return { where: 'cancel' };
        return { where: 'refused', name: fileHandle ? fileHandle.name : name, text: why(e) };
      }
    },
    write: ({ bytes }) => queue(() => target.writable.write(bytes)),
    truncate: () => queue(() => target.writable.truncate(0)),
    close: () => queue(() => target.writable.close()),
    // Never removes the chosen file: one that existed before the run must stay as it was.
    abort: () => queue(() => target.writable.abort()),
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

  async function openFile(file) {
    if (!file) return;
    if (!worker || !texts.title) {
      waitingFile = file;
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
      chosen = { saveName: answer.saveName, refusal: refused ? answer : null };
    }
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
    target = null;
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
    document.body.dataset.state = published ? 'done' : 'failed';
    if (published) {
      ui.password.value = '';
      offer(r.blob, answer);
    } else if (answer.class === 'wrong-password') {
      showError(answer.caption, answer.text);
      ui.password.focus();
      ui.password.select();
    } else {
      showError(answer.caption, answer.text);
      ui.decrypt.focus();
    }
  }

  function offer(blob, answer) {
    // Saved, but nothing vouches for the result: said beside it, not instead of it.
    ui.unverifiedCaption.textContent = answer.caption || '';
    ui.unverifiedText.textContent = answer.text || '';
    ui.unverified.hidden = answer.class !== 'warning';
    ui.result.hidden = false;
    ui.result.dataset.memory = String(answer.memory);  // the module's memory, for benchmarks
    ui.result.dataset.size = String(answer.size);
    if (target) {
      ui.resultCaption.textContent = texts.savedAs.replace('%s', '').trim();
      ui.save.removeAttribute('href');
      ui.save.textContent = target.fileHandle.name;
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
    const type = /\.([^.]+)$/.exec(chosen.saveName);
    const risky = type && riskyTypes.has(type[1].toLowerCase());
    ui.warning.textContent = risky ? words.risky(type[1]) : '';
    ui.warning.hidden = !risky;
    ui.save.focus();
  }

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
    if (waitingFile) openFile(waitingFile);
    waitingFile = null;
  }

  function failStart(text) {
    ui.loading.hidden = true;
    ui.stalled.remove();
    showError(words.noCore, text);
    document.body.dataset.state = 'failed';
  }

  ui.file.addEventListener('change', () => openFile(ui.file.files[0]));
  ui.form.addEventListener('submit', decrypt);
  ui.cancel.addEventListener('click', () => {
    if (answerGrown) answerGrown(false);
    worker.postMessage({ type: 'cancel' });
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
    if (e.dataTransfer && e.dataTransfer.files.length) openFile(e.dataTransfer.files[0]);
  });

  // kestrane.js comes after this script: a file chosen or dropped meanwhile waits for it.
  document.body.dataset.ready = 'false';
  document.addEventListener('DOMContentLoaded', () => {
    if (typeof KestraneWorker !== 'function') {
      failStart('');
      return;
    }
    // Made from the function's own text: a worker from a blob runs under this page's policy (one
    // from a URL would run under none on a static host), and from disk it is the only kind
    // allowed.
    source = URL.createObjectURL(new Blob([`(${KestraneWorker})()`], { type: 'text/javascript' }));
    worker = new Worker(source);
    worker.onmessage = onMessage;
    worker.onerror = onError;
    // A second worker inflates what the first decrypts, over their own channel; without it the
    // first does both.
    try {
      const decoder = new Worker(source, { name: 'kestrane-decoder' });
      const channel = new MessageChannel();
      decoder.onerror = (e) => {
        e.preventDefault();
        worker.postMessage({ type: 'decoder-lost' });
      };
      decoder.postMessage({ type: 'port', port: channel.port1 }, [channel.port1]);
      worker.postMessage({ type: 'decoder', port: channel.port2 }, [channel.port2]);
    } catch {
      // One worker it is.
    }
  });
  async function onMessage({ data }) {
    if (data.type === 'reply') {
      waiting.get(data.id).resolve(data.value);
      waiting.delete(data.id);
      return;
    }
    const value = await fromWorker[data.type](data);
    if (data.id) worker.postMessage({ type: 'reply', id: data.id, value });
  }
  function onError(e) {
    e.preventDefault();
    const error = new Error(e.message || 'The page\'s worker stopped');
    for (const { reject } of waiting.values()) reject(error);
    waiting.clear();
    if (!texts.title) failStart(error.message);
  }
})();
