// The page's start: its two workers, made from the core's script (kestrane.js, which comes after
// page.js), the download helper, and the words when any of it cannot start. page.js makes it
// with { ui, words, showError(caption, text), handlers (what the core worker tells and asks),
// helper() (resolves once the download helper is in charge, or refused), started() (whether the
// core has told its texts) }.
'use strict';
const KestranePageStart = (page) => {
  const { ui, words } = page;
  const why = (e) => String(e && e.message || e);
  let core = null;  // the exchange with the core worker (messages.js)
  let source = null;  // the workers' script, a blob URL until the core has started
  let helperReady = Promise.resolve();

  // The first reason the page could not start is the one told; caption: what is wrong, when it
  // is not the core's file.
  let failed = false;
  function fail(text, caption = words.noCore, detail = text) {
    if (failed) return;
    failed = true;
    ui.loading.hidden = true;
    ui.stalled.remove();
    page.showError(caption, detail);
    document.body.dataset.state = 'failed';
  }

  document.addEventListener('DOMContentLoaded', () => {
    if (typeof KestraneWorker !== 'function' || typeof KestraneMessages !== 'object') {
      fail('');
      return;
    }
    // Made from the function's own text: a worker from a blob runs under this page's policy (one
    // from a URL would run under none on a static host), and from disk it is the only kind
    // allowed.
    if (typeof Worker !== 'function') {
      fail('', words.noWorkerCaption, words.noWorker);
      return;
    }
    // A host's policy that forbids blob: workers is reported here, and by the worker's error.
    document.addEventListener('securitypolicyviolation', (e) => {
      if (!page.started() && /worker|script/.test(e.effectiveDirective) && e.blockedURI.startsWith('blob')) {
        fail('', words.noWorkerCaption, words.blockedByPolicy);
      }
    });
    source = URL.createObjectURL(new Blob([`(${KestraneWorker})()`], { type: 'text/javascript' }));
    let worker;
    try {
      worker = new Worker(source);
    } catch (e) {
      fail('', words.noWorkerCaption,
           e && e.name === 'SecurityError' ? words.blockedByPolicy : words.workerFailed(why(e)));
      return;
    }
    core = KestraneMessages.exchange(worker, page.handlers);
    // The download helper serves the private result's downloads where the page is served; the
    // page is ready once it is in charge, or once the browser refused it.
    helperReady = page.helper();
    worker.onerror = (e) => {
      e.preventDefault();
      core.failAll(new Error(e.message || 'The page\'s worker stopped'));
      if (!page.started()) fail('', words.noWorkerCaption, words.workerFailed(e.message || ''));
    };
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

  return {
    core: () => core,
    fail,
    helperReady: () => helperReady,
    // The core has started: the page no longer needs its script's address.
    started() { URL.revokeObjectURL(source); },
  };
};
