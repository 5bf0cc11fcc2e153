// The verified result leaving the core worker (worker.js): a collected one offered only once the
// browser shows it whole, a private one waiting for Save and copied out of its sealed file.

// A collected result is offered only once the browser shows it holds every byte: from about
// 512 MiB up it may keep a Blob it can no longer read.
async function readable(blob, size) {
  if (blob.size !== size) return false;
  if (size === 0) return true;
  const bytes = await slice(blob, size - 1, 1);
  return bytes !== null && bytes.length === 1;
}

// The verified private result leaves it on Save: into the file picked in the Save dialog
// (through the handle the page passed on) or to the download helper, which pulls it. Each
// record is read back from the sealed copy; the bar follows, Cancel stops it. Resolves true once
// every byte left, else with why not: { cancelled } or { failed: the browser's words }.
async function copyOut(file, how, run, post) {
  file.rewind();
  let sent = 0;
  const report = () => post({ type: 'progress', saving: true,
                              value: Math.floor(sent * 100 / Math.max(file.size, 1)) });
  if (how.where === 'file') {
    const target = await PickedFile.open(how.handle, run);
    if (!target) return { failed: run.refusal.text };
    try {
      for (let bytes; !run.stop && (bytes = file.next()).length;) {
        if (!(await target.append(bytes))) break;
        sent += bytes.length;
        report();
        if (run.due(0)) await run.pause(0);
      }
    } catch (e) {
      run.written(why(e));
    }
    if (!run.stop && !run.refusal && (await target.commit())) return true;
    await target.discard();
    return run.stop ? { cancelled: true } : { failed: run.refusal ? run.refusal.text : '' };
  }
  // The helper pulls; the last pull, answered with no bytes, is the download handed over whole.
  return new Promise((resolve) => {
    const end = (r) => { run.ended = null; resolve(r); return { bytes: new Uint8Array(0) }; };
    run.ended = end;
    KestraneMessages.exchange(how.port, {
      async pull({ stop }) {
        if (stop || run.stop) return end({ cancelled: true });
        let bytes;
        try {
          bytes = file.next();
        } catch (e) {
          end({ failed: why(e) });
          throw e;
        }
        if (!bytes.length) return end(true);
        sent += bytes.length;
        report();
        return { bytes: bytes.slice() };
      },
    });
  });
}

// The verified private result, offered and waiting for Save (or for the person to give it up):
// 0 once it left whole, and its private copy is removed; -2 when it was given up; -3 when a Save
// failed (the run's refusal says why), the copy kept for another.
async function waitForSave(entry, run, post) {
  run.refusal = null;
  if (!run.offered) post({ type: 'offer', name: run.target, size: entry.size });
  for (;;) {
    const { how, done } = await new Promise((resolve) => { run.offered = resolve; });
    if (how.where === 'forget') return -2;
    run.stop = false;
    run.target = how.name || run.target;
    const r = how.where === 'refused' ? { failed: how.text } : await copyOut(entry, how, run, post);
    if (r === true) {
      await entry.discard();
      done(true);
      return 0;
    }
    done(false);
    if (r.failed !== undefined) {
      run.refusal = { name: run.target, text: r.failed };
      return -3;
    }
  }
}
