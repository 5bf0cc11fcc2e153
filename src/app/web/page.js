// The page around the core: the core runs in workers (worker.js, made from kestrane.js and
// started by page_start.js), so this thread only shows and listens; the browser's Save dialog,
// which exists only here, is asked by page_save.js. A chosen or dropped file is read in slices by
// the worker. Nothing is sent.
(() => {
  const $ = (id) => document.getElementById(id);
  const words = KestranePageWords;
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
    loading: $('loading'), stalled: $('stalled'), fallback: $('fallback'), swept: $('swept'),
  };
  let texts = {};
  // The chosen file, the one place it is held: { file, handle (where the browser gave one, to
  // tell when it is picked as its own destination), saveName, open (what the core said of it),
  // refusal (the ending Decrypt tells at once), direct (the last run's private storage failed:
  // the next one goes without it) }.
  let chosen = null;
  let busy = false;
  let runs = 0;  // the page's runs, so that the answer of one given up is not told
  let waitingFile = null;  // chosen before the worker was ready
  let answerGrown = null;
  const why = (e) => String(e && e.message || e);

  // The exchange with the core worker (messages.js), once page_start.js made it.
  const call = (message, transfer) => boot.core().ask(message, transfer);

  const showError = (caption, text) => {
    ui.errorCaption.textContent = caption || '';
    ui.errorText.textContent = text || '';
    ui.error.hidden = !caption && !text;
  };

  let saving = false;
  const showProgress = (value, isSaving = saving) => {
    ui.progress.value = value;
    ui.progress.textContent = `${value}%`;
    ui.progressLabel.textContent = (isSaving ? words.saving : words.decrypting)(value);
  };

  // running: a decryption or a Save, with its bar and Cancel, which keeps the focus meanwhile.
  const setBusy = (value, running = false) => {
    busy = value;
    saving = running && document.body.dataset.state === 'done';
    if (running) showProgress(0, saving);
    ui.progressRow.hidden = !running;
    ui.cancel.hidden = !running;
    ui.cancel.disabled = false;
    if (running) ui.cancel.focus();
    ui.file.disabled = value || !boot.core();
    ui.password.disabled = value || !chosen;
    ui.decrypt.disabled = value || !chosen;
    if (value) document.body.dataset.state = 'busy';
  };

  const save = KestranePageSave({
    ui, words, call, showError, texts: () => texts, chosen: () => chosen, busy: setBusy,
  });

  // What the worker tells and asks this thread.
  const fromWorker = {
    ...save.handlers,
    started: (m) => start(m.texts, m.swept),
    'start-failed': (m) => boot.fail(m.text),
    progress: (m) => showProgress(m.value, Boolean(m.saving)),
    // The verified result is being put in place: past stopping.
    publishing: () => { ui.cancel.disabled = true; },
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

  // Said before decrypting: where the result will be until it is saved, in the words of what
  // this browser has.
  const privateRoom = () => chosen && !chosen.direct && chosen.open.private.room &&
      (save.hasDialog() || save.canServe());
  function showWhere() {
    const room = chosen ? chosen.open.private : { room: true };
    const why = room.why === 'quota' ? words.noPrivateRoom(room.free) : words.noPrivateStore;
    const path = save.hasDialog() ? words.throughDialog : words.throughDownload;
    ui.fallback.textContent = !chosen ? '' : privateRoom() ? words.mayOutlive
      : chosen.direct ? path : `${why} ${path}`;
    ui.fallback.hidden = !chosen;
  }

  async function openFile(file, handle = null) {
    if (!file) return;
    if (!boot.core() || !texts.title) {
      waitingFile = { file, handle };
      return;
    }
    if (busy) return;
    runs++;
    save.reset();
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
      chosen = { file, handle, saveName: answer.saveName, open: answer,
                 refusal: refused ? answer : null, direct: false };
    }
    showWhere();
    setBusy(false, false);
    if (!chosen) {
      showHeader({ title: answer.title });
      showError(answer.kind === 'error' ? answer.title : answer.caption, answer.text);
      document.body.dataset.state = 'failed';
      ui.file.focus();
      return;
    }
    chosen.risk = await save.riskOf(chosen.saveName);
    showHeader(answer);
    document.body.dataset.state = 'opened';
    ui.password.focus();
  }

  async function decrypt(event) {
    event.preventDefault();
    if (!boot.core() || busy || !chosen) return;
    save.reset();
    showError();
    if (chosen.refusal) {
      // Nothing asked, nothing written.
      showError(chosen.refusal.caption, chosen.refusal.text);
      document.body.dataset.state = 'failed';
      return;
    }
    const mine = ++runs;
    showProgress(0, false);
    setBusy(true, true);
    let r;
    try {
      r = await call({ type: 'decrypt', password: ui.password.value, private: privateRoom(),
                       canPick: save.hasDialog(), canServe: save.canServe() });
    } catch (e) {
      r = { answer: { ending: 'error', text: why(e) } };
    }
    if (mine !== runs) return;  // given up for another file
    // Every ending comes worded by the core, but for the page's own.
    const answer = r.answer;
    if (answer.ending === 'error') answer.caption = answer.caption || ui.title.textContent;
    if (answer.ending === 'too-large-for-browser') {
      answer.caption = words.tooLargeCaption;
      answer.text = words.tooLarge;
    }
    if (answer.ending === 'private-failed') {
      chosen.direct = true;
      showWhere();
      answer.caption = words.privateFailedCaption;
      answer.text = words.privateFailed(answer.text, save.hasDialog());
    }
    setBusy(false, false);
    if (answer.class === 'cancelled') {
      // Cancel, or the Save dialog cancelled: nothing written, nothing to say.
      document.body.dataset.state = 'cancelled';
      ui.decrypt.focus();
      return;
    }
    if (answer.class === 'success' || answer.class === 'warning') {
      ui.password.value = '';
      ui.result.dataset.memory = String(answer.memory);  // the module's memory, for benchmarks
      ui.result.dataset.size = String(answer.size);
      if (await save.published(answer, r.blob)) document.body.dataset.state = 'done';
      return;
    }
    document.body.dataset.state = 'failed';
    showError(answer.caption, answer.text);
    if (answer.class === 'wrong-password') {
      ui.password.focus();
      ui.password.select();
    } else {
      ui.decrypt.focus();
    }
  }

  async function start(fromCore, swept) {
    await boot.helperReady();
    texts = fromCore;
    ui.swept.textContent = swept ? words.swept(swept) : '';
    ui.swept.hidden = !swept;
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
    boot.started();
    if (waitingFile) openFile(waitingFile.file, waitingFile.handle);
    waitingFile = null;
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
  ui.save.addEventListener('click', (e) => save.save(e));
  ui.form.addEventListener('submit', decrypt);
  ui.cancel.addEventListener('click', () => {
    if (answerGrown) answerGrown(false);
    boot.core().post({ type: 'cancel' });
  });
  ui.goOn.addEventListener('click', () => { if (answerGrown) answerGrown(true); });
  ui.hide.addEventListener('change', () => { ui.password.type = ui.hide.checked ? 'password' : 'text'; });
  // Enter on the check box runs Decrypt, as in the program.
  ui.hide.addEventListener('keydown', (e) => { if (e.key === 'Enter') ui.form.requestSubmit(); });
  // Leaving for good gives the held result up: its private copy goes now, not at the next visit.
  window.addEventListener('pagehide', (e) => {
    if (!e.persisted && boot.core()) call({ type: 'forget' }).catch(() => {});
  });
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
  const boot = KestranePageStart({ ui, words, showError, handlers: fromWorker, helper: save.takeHelper,
                                   started: () => Boolean(texts.title) });
})();
