// Where a result goes from the page: the file picked in the browser's Save dialog (its handle
// passed on to the worker, which writes it, during a run or on Save), a download served by the
// download helper (download.js) from the private copy, or a blob collected for a download; and
// the words beside the result. page.js makes it with what it shares:
// { ui, words, texts(), call(message, transfer), chosen(), busy(on, saving), showError(c, t) }.
'use strict';
const KestranePageSave = (page) => {
  const { ui, words } = page;
  const why = (e) => String(e && e.message || e);
  let picked = null;  // the handle of the file picked in the Save dialog, this run
  let resultUrl = null;
  let offered = null;  // the private result waiting for Save: { name, size }
  let wasOffered = false;  // this run's result was private, and told by Save
  let saving = false;

  const hasDialog = () => typeof window.showSaveFilePicker === 'function';
  // The Save dialog needs the click's activation; a long decryption before it (a stream with no
  // password check) may outlast that, and the result is then offered as a download instead.
  const canAskWhere = () => hasDialog() &&
      !(navigator.userActivation && !navigator.userActivation.isActive);
  // The download helper, where the page is served and the browser runs it.
  const helper = () => (navigator.serviceWorker && navigator.serviceWorker.controller) || null;
  let helperExchange = null;
  const askHelper = (message, transfer) => {
    helperExchange = helperExchange || KestraneMessages.exchange(navigator.serviceWorker, {},
      (m, t) => helper().postMessage(m, t || []));
    return helperExchange.ask(message, transfer);
  };
  // The helper registered, again where clearing the site's data removed it since the page
  // started, and in charge of this page: a download it does not serve would take the tab
  // itself to an error page. Resolves to it, or null.
  async function takeHelper() {
    if (!navigator.serviceWorker || !/^https?:$/.test(location.protocol)) return null;
    try {
      const registration = await navigator.serviceWorker.register('download.js');
      // Looked at again on every change of controller and now and then besides: the browser
      // may tell the change before the registration shows its worker active, and tell no more.
      while (!registration.active || helper() !== registration.active) {
        await new Promise((resolve) => {
          navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
          setTimeout(resolve, 100);
        });
      }
      return helper();
    } catch {
      return null;
    }
  }

  // The Save dialog: where the result goes, { where: file|cancel|refused, name, handle, text }.
  // The browser empties an existing file the moment it is picked.
  async function pick(suggestedName) {
    try {
      picked = await window.showSaveFilePicker({ suggestedName });
      return { where: 'file', name: picked.name, handle: picked };
    } catch (e) {
      if (e && e.name === 'AbortError') return { where: 'cancel' };
      return { where: 'refused', name: suggestedName, text: why(e) };
    }
  }

  // The type of a name that runs something when opened, by the core's list, judged on every
  // name the browser may write it under; '' when none.
  async function riskOf(name) {
    let type = '';
    for (const n of words.landingNames(name)) {
      type = type || await page.call({ type: 'runsSomething', name: n }).catch(() => '');
    }
    return type;
  }
  const showRisk = (type) => {
    ui.warning.textContent = type ? words.risky(type) : '';
    ui.warning.hidden = !type;
  };
  const warnFor = async (name) => showRisk(await riskOf(name));
  async function showSaved(name) {
    ui.resultCaption.textContent = page.texts().savedAs.replace('%s', '').trim();
    ui.save.removeAttribute('href');
    ui.save.removeAttribute('download');
    ui.save.textContent = name;
    await warnFor(name);
  }
  // What the flow's ending says beside a published result that nothing vouches for (said
  // beside it, not instead of it); answer: the ending, none before the flow ended.
  function showVerdict(answer) {
    const said = Boolean(answer && answer.class === 'warning');
    ui.unverifiedCaption.textContent = said ? answer.caption : '';
    ui.unverifiedText.textContent = said ? answer.text : '';
    ui.unverified.hidden = !said;
  }
  function showOffer(name, answer) {
    showVerdict(answer);
    ui.result.hidden = false;
    ui.resultCaption.textContent = words.ready;
    ui.save.textContent = name;
  }

  // What the worker asks of this thread about the result's place.
  const handlers = {
    choose: ({ name }) => (canAskWhere() ? pick(name) : { where: 'download' }),
    // The verified private result waits for Save.
    async offer({ name, size }) {
      offered = { name, size };
      wasOffered = true;
      ui.result.dataset.size = String(size);
      page.busy(false);
      showOffer(name, null);
      ui.save.href = '#';
      ui.save.removeAttribute('download');
      // Judged when the file was opened: the core waits for Save meanwhile.
      showRisk(page.chosen().risk);
      document.body.dataset.state = 'done';
      ui.save.focus();
    },
    'save-failed'({ text }) {
      page.showError(words.saveFailedCaption,
                     picked ? `${text}\r\n${words.saveAgain}` : text);
    },
  };

  // Save pressed on the private result: the Save dialog now, with this click's activation, or
  // a download through the helper; the private copy goes once every byte left it.
  async function save(event) {
    if (!offered) return;  // a collected result's link downloads by itself
    event.preventDefault();
    if (saving) return;
    const { name, size } = offered;
    let how = null;
    let transfer = [];
    picked = null;
    if (hasDialog()) {
      how = await pick(name);
      if (how.where === 'cancel') {
        document.body.dataset.state = 'done';  // cancelled: nothing said, still offered
        return;
      }
    } else {
      const channel = new MessageChannel();
      const download = crypto.randomUUID();
      const served = await takeHelper() && await askHelper(
        { type: 'serve', download, name, size, port: channel.port1 }, [channel.port1]).catch(() => false);
      if (!served) {
        page.showError(words.saveFailedCaption, words.noHelper);
        return;
      }
      how = { where: 'download', name, port: channel.port2, download };
      transfer = [channel.port2];
    }
    page.showError();
    saving = true;
    page.busy(true, true);
    document.body.dataset.state = 'saving';
    const done = page.call({ type: 'save', ...how }, transfer).catch(() => false);
    if (how.download) {
      const link = document.createElement('a');
      link.href = new URL(`kestrane-download/${how.download}`, location.href).href;
      link.hidden = true;
      document.body.append(link);  // Firefox follows only a link in the document
      link.click();
      link.remove();
    }
    const ok = await done;
    saving = false;
    page.busy(false);
    if (!ok) {
      document.body.dataset.state = 'done';  // offered again
      ui.save.focus();
      return;
    }
    offered = null;
    await showSaved(picked ? picked.name : name);
    const chosen = page.chosen();
    if (picked && chosen && chosen.handle &&
        await chosen.handle.isSameEntry(picked).catch(() => false)) {
      ui.warning.textContent = [words.samePackage, ui.warning.hidden ? '' : ui.warning.textContent]
        .filter(Boolean).join(' ');
      ui.warning.hidden = false;
    }
    ui.result.focus();
    document.body.dataset.state = 'saved';
  }

  return {
    handlers,
    riskOf,
    hasDialog,
    canServe: () => Boolean(helper()),
    takeHelper,
    // A new run: nothing chosen, nothing offered.
    reset() {
      if (resultUrl) URL.revokeObjectURL(resultUrl);
      resultUrl = null;
      offered = null;
      wasOffered = false;
      picked = null;
      ui.result.hidden = true;
      ui.warning.hidden = true;
      ui.unverified.hidden = true;
    },
    // The run ended published: in the file chosen during it, or collected as BLOB; false for a
    // private result, which Save told.
    async published(answer, blob) {
      if (wasOffered) {
        showVerdict(answer);
        return false;
      }
      if (picked) {
        showOffer(picked.name, answer);
        await showSaved(picked.name);
        ui.result.focus();  // the line, since a saved name is no link
        return true;
      }
      if (!blob) return false;
      const name = page.chosen().saveName;
      showOffer(name, answer);
      // Untyped bytes: the browser must not add an extension of its own guess to the name. The
      // person presses Save: nothing lands in the downloads by itself.
      resultUrl = URL.createObjectURL(new Blob([blob], { type: 'application/octet-stream' }));
      ui.save.href = resultUrl;
      ui.save.download = name;
      await warnFor(name);
      ui.save.focus();
      return true;
    },
    save,
  };
};
