// The page in headless Chromium, as a recipient uses it: every fixture chosen in the file field,
// the password typed, Decrypt pressed, the download compared byte for byte; no request may leave
// the page's own files. Then Chromium shown under Xvfb, its real Save dialog answered from the
// keyboard, and Firefox ESR on the download path.
// Usage: node page.test.js BUILD_DIR (the folder holding index.html).
'use strict';
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { launch, openPage, downloadEnded, watchFrames, launchFirefox, openFirefoxPage,
        downloadedFile } = require('./browser.js');
const { startX, desktop } = require('./desktop.js');
const { launchWebKit } = require('./webkit.js');

const root = path.resolve(__dirname, '../..');
const site = path.resolve(process.argv[2] || path.join(root, 'build/web'));
const fixtures = path.join(root, 'tests/data/fixtures');
const manifest = JSON.parse(fs.readFileSync(path.join(fixtures, 'manifest.json'), 'utf8'));
const ownFiles = ['index.html', 'page.js', 'page.css', 'kestrane.js', 'download.js'];
const tool = process.env.KESTRANE_TOOL || path.join(root, 'build/linux/src/app/cli/kestrane');

const cp1252 = new TextDecoder('windows-1252');
const text = (hex) => cp1252.decode(Buffer.from(hex, 'hex'));
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The name the page offers: the package's save name made safe, else the file's own name
// without its extension.
function expectedSaveName(entry) {
  const saved = entry.package ? text(entry.package.save_name.text) : '';
  if (saved) return saved.split(/[\\/:]/).pop();
  return entry.name.replace(/\.[^.]*$/, '');
}

let failures = 0;
let passes = 0;
// KESTRANE_WEB_ONLY: a pattern; only the checks whose names match it run.
const only = process.env.KESTRANE_WEB_ONLY ? new RegExp(process.env.KESTRANE_WEB_ONLY) : null;
async function check(name, body) {
  if (only && !only.test(name)) return;
  try {
    await body();
    passes++;
    console.log(`ok   ${name}`);
  } catch (e) {
    failures++;
    const told = [e && e.stack || e, e && e.cause && `cause: ${e.cause.stack || e.cause}`].filter(Boolean);
    console.log(`FAIL ${name}\n     ${told.join('\n').split('\n').join('\n     ')}`);
  }
}

// The worker that runs the core; the other one, named, only inflates.
async function coreWorker(page) {
  for (const w of page.workers()) if (!(await w.evaluate(() => self.name))) return w;
  throw new Error('no core worker');
}

async function choose(page, file) {
  await page.evaluate(() => { document.body.dataset.state = ''; });
  const input = await page.$('#file');
  await input.evaluate((e) => { e.value = ''; });  // the same file again is a change too
  await input.uploadFile(file);
  await page.waitForFunction(() => ['opened', 'failed'].includes(document.body.dataset.state));
}

// paste: the password put in the field whole, as a paste would, for characters no key types.
async function decrypt(page, password, { paste = false } = {}) {
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.$eval('#password', (e) => { e.value = ''; });
  await page.focus('#password');
  if (paste) await page.$eval('#password', (e, value) => { e.value = value; }, password);
  else if (password) await page.type('#password', password);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => ['done', 'failed', 'cancelled'].includes(document.body.dataset.state),
                             { timeout: 120000 });
  return page.evaluate(() => ({
    state: document.body.dataset.state,
    caption: document.getElementById('error-caption').textContent,
    error: document.getElementById('error').hidden ? '' :
        document.getElementById('error-text').textContent,
    focus: document.activeElement && document.activeElement.id,
    progress: document.getElementById('progress').value,
  }));
}

// The result is offered; the person presses Save.
async function save(page) {
  await page.click('#save');
}

async function downloaded(session, downloads, count) {
  for (let i = 0; i < 600; i++) {
    const all = [...session.done.entries()];
    if (all.length >= count && all.every(([, d]) => d.completed)) {
      const [guid, d] = all[count - 1];
      return { name: d.name, bytes: fs.readFileSync(path.join(downloads, guid)) };
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no download finished');
}

// What the tool says of a file it refuses before asking for a password, on standard error.
function toolRefusal(file) {
  try {
    execFileSync(tool, ['decrypt', file], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    return { status: e.status, said: e.stderr.toString() };
  }
  throw new Error(`the tool decrypted ${file}`);
}

// What the tool says of the ending (its lines on standard error that start "kestrane: ") when it
// decrypts FILE with PASSWORD into a folder of WORK's, and its exit status.
function toolDecrypt(file, password, work) {
  const dir = fs.mkdtempSync(path.join(work, 'tool-'));
  fs.writeFileSync(path.join(dir, 'password'), password);
  try {
    const r = spawnSync(tool, ['decrypt', file, '-o', path.join(dir, 'out'), '--force',
                               '--password-file', path.join(dir, 'password')], { encoding: 'utf8' });
    return { status: r.status, said: r.stderr.split('\n').filter((l) => l.startsWith('kestrane: '))
      .map((l) => `${l}\n`).join('') };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Files that cannot be encrypted streams are refused when chosen, before any password, in the
// words the tool prints for the same file.
const notEncrypted = ['not-a-package', 'too-short', 'unknown-algorithm'];
const engineTexts = { '-6': 'File is to small', '-8': 'No synk sign found in file' };
async function assertRefused(page, file, code) {
  const r = await page.evaluate(() => ({
    state: document.body.dataset.state,
    caption: document.getElementById('error-caption').textContent,
    text: document.getElementById('error-text').textContent,
    password: document.getElementById('password').disabled,
    prompt: document.getElementById('prompt').hidden,
  }));
  assert.deepEqual(r, {
    state: 'failed', caption: 'Decryption Error', text: engineTexts[code], password: true,
    prompt: true,
  });
  assert.deepEqual(toolRefusal(file), { status: 3, said: `kestrane: ${r.caption}: ${r.text}\n` });
}

// The line beside a saved result that nothing vouches for; null when it is not shown.
const unverifiedLine = (page) => page.$eval('#unverified', (e) => (e.hidden ? null : e.textContent));
// What is said of a result by the evidence of its file: a digest vouches for it, unless the file
// carries no password check and its data are stored (the digest leaves their start uncovered);
// without one, compressed data that check out make it very likely whole, stored data nothing.
const verdictLines = {
  likely: 'Not verified: No integrity digest was found in this file, so damage to it could go ' +
      'unnoticed; its compressed data matched their own check, so the decrypted file is very ' +
      'likely whole.',
  start: 'Not verified: The decrypted file could not be verified: its integrity digest matches, ' +
      'but this file carries no password check, so the digest does not cover the start of its ' +
      'encrypted data, and its data are not compressed, so nothing shows that the decrypted file ' +
      'is right from its first byte.',
};
function verdictLine(entry) {
  const digest = entry.layers.some((l) => l.trailer);
  if (digest) return entry.version === 0 && !entry.compressed ? verdictLines.start : null;
  if (entry.compressed) return verdictLines.likely;
  throw new Error(`no fixture is stored without a digest: ${entry.name}`);
}

function header(page) {
  return page.evaluate(() => {
    const t = (id) => document.getElementById(id).textContent;
    const shown = (id) => !document.getElementById(id).hidden;
    return { title: t('title'), prompt: t('prompt'),
             detail: shown('prompt-detail') ? t('prompt-detail') : null,
             from: shown('from-row') ? t('sender') : null,
             nameCaption: t('name-caption'), name: t('name') };
  });
}

// Drops bytes on the page as a file of that name.
function drop(page, name, bytes) {
  return page.evaluate((name, b64) => {
    const file = new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name);
    const dataTransfer = new DataTransfer();
    dataTransfer.items.add(file);
    const target = document.getElementById('drop');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer, bubbles: true, cancelable: true }));
    }
  }, name, bytes.toString('base64'));
}

// Stands in for the browser's Save dialog with a file of the origin's private file system that
// already holds PRIOR. What is done with it is told in order (repeats once) by calls(): the
// dialog's answers as "pick at P%" (the bar's value then), then what the core worker does with
// the file through its handle. cancel: the dialog is cancelled; refuse: the browser's words for
// refusing every write; hold: the file's closing waits until release() is called.
async function stubSaveDialog(page, prior, { cancel = false, refuse = null, picked = 'report.pdf',
                                             hold = false } = {}) {
  await page.evaluate(async (prior, cancel, picked) => {
    const root = await navigator.storage.getDirectory();
    const file = await root.getFileHandle(picked, { create: true });
    const w = await file.createWritable();
    await w.write(new TextEncoder().encode(prior));
    await w.close();
    window.calls = [];
    window.showSaveFilePicker = async () => {
      window.calls.push(`pick at ${document.getElementById('progress').value}%`);
      if (cancel) throw new DOMException('The user aborted a request.', 'AbortError');
      return file;
    };
  }, prior, cancel, picked);
  const worker = await coreWorker(page);
  await worker.evaluate((refuse, hold) => {
    const calls = self.calls = [];
    const note = (name) => { if (calls[calls.length - 1] !== name) calls.push(name); };
    self.closing = false;
    self.held = hold ? new Promise((resolve) => { self.release = resolve; }) : null;
    const originals = self.originals = self.originals || {
      createWritable: FileSystemFileHandle.prototype.createWritable,
      write: FileSystemWritableFileStream.prototype.write,
      close: FileSystemWritableFileStream.prototype.close,
      abort: FileSystemWritableFileStream.prototype.abort,
    };
    FileSystemFileHandle.prototype.createWritable = function (...args) {
      note('createWritable');
      return originals.createWritable.apply(this, args);
    };
    FileSystemWritableFileStream.prototype.write = function (...args) {
      note('write');
      return refuse ? Promise.reject(new DOMException(refuse, 'QuotaExceededError'))
        : originals.write.apply(this, args);
    };
    FileSystemWritableFileStream.prototype.close = async function (...args) {
      note('close');
      self.closing = true;
      await self.held;
      return originals.close.apply(this, args);
    };
    FileSystemWritableFileStream.prototype.abort = function (...args) {
      note('abort');
      return originals.abort.apply(this, args);
    };
  }, refuse, hold);
  return {
    calls: async () => [...await page.evaluate(() => window.calls), ...await worker.evaluate(() => self.calls)],
    closing: () => worker.evaluate(() => self.closing),
    release: () => worker.evaluate(() => self.release()),
  };
}

// Makes the core worker find no room in the private file system, as under a small quota: the
// result then goes straight into the file picked in the Save dialog.
async function noPrivateRoom(page) {
  const worker = await coreWorker(page);
  await worker.evaluate(() => { navigator.storage.estimate = async () => ({ quota: 0, usage: 0 }); });
}

// The names in the origin's private file system.
const privateFiles = (page) => page.evaluate(async () => {
  const names = [];
  for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
  return names.filter((n) => n.startsWith('kestrane-result-'));
});

// A result's line that no other file of a browser profile holds.
const MARKER = 'kestrane plaintext marker 7f3a: this line must never rest in a browser profile\n';
// Whether any file under DIR holds TEXT.
function holdsText(dir, text) {
  const needle = Buffer.from(text);
  const walk = (d) => fs.readdirSync(d, { withFileTypes: true }).some((e) => {
    const p = path.join(d, e.name);
    if (e.isDirectory()) return walk(p);
    try { return e.isFile() && fs.readFileSync(p).includes(needle); } catch { return false; }
  });
  return walk(dir);
}

// A package whose result has MARKER on every line, between random ones that keep it under 100
// times its package; its password is "marker".
function markerPackage(work) {
  const pkg = path.join(work, 'marker.ombx');
  if (fs.existsSync(pkg)) return pkg;
  const plain = path.join(work, 'marker');
  fs.writeFileSync(plain, Array.from({ length: 4000 },
                                     () => crypto.randomBytes(24).toString('hex') + MARKER).join(''));
  fs.writeFileSync(path.join(work, 'marker-password'), 'marker');
  execFileSync(tool, ['pack', plain, '-o', pkg, '--password-file', path.join(work, 'marker-password'),
                      '--force'], { stdio: 'ignore' });
  return pkg;
}

// After each way a result held by the page may end (handed over, its tab closed, the browser
// quit or killed), the browser's profile holds no plaintext of it: what may stay is the sealed
// copy, which the next visit removes and tells. engine: { name, profile (its folder), launch(),
// open(browser) -> { page, close }, ways: { what: (page) => resolves once the result is handed
// over whole, outside the profile } }.
async function profileChecks(engine, pkg) {
  const noPlaintext = (when) => assert.equal(holdsText(engine.profile, MARKER), false,
                                             `plaintext in the profile ${when}`);
  const held = async (tab) => {
    await tab.page.bringToFront();  // a background tab runs no animation frames to poll on
    await choose(tab.page, pkg);
    assert.equal((await decrypt(tab.page, 'marker')).state, 'done');
    assert.equal((await privateFiles(tab.page)).length, 1);
    noPlaintext('while the result is held');
  };
  let browser = await engine.launch();
  try {
    for (const [way, handOver] of Object.entries(engine.ways)) {
      await check(`${engine.name}: no plaintext in the profile after ${way}`, async () => {
        const tab = await engine.open(browser);
        await held(tab);
        await handOver(tab);
        assert.deepEqual(await privateFiles(tab.page), [], 'the private copy outlived its purpose');
        noPlaintext(`after ${way}`);
        await tab.close();
      });
    }
    await check(`${engine.name}: no plaintext in the profile after a closed tab`, async () => {
      const keep = await engine.open(browser);  // the browser stays open
      const tab = await engine.open(browser);
      await held(tab);
      await tab.close();
      noPlaintext('after a closed tab');
      await keep.close();
    });
    for (const end of ['quit', 'kill']) {
      await check(`${engine.name}: after a ${end} with a result held, no plaintext in the profile; ` +
                  'the next visit removes the sealed copy and says so', async () => {
        await held(await engine.open(browser));
        if (end === 'quit') {
          await browser.close();
        } else {
          const ended = new Promise((resolve) => browser.process().once('exit', resolve));
          browser.process().kill('SIGKILL');
          await ended;
          browser.disconnect();
        }
        noPlaintext(`after a ${end}`);
        browser = await engine.launch();
        const next = await engine.open(browser);
        // A quit may let the tab remove its copy as it goes (Firefox does), and then there is
        // nothing left to tell of; a kill never does.
        const said = await next.page.$eval('#swept', (e) => (e.hidden ? '' : e.textContent));
        if (end === 'kill' || said) {
          assert.match(said, /^Removed (less than 1|\d+) MiB that an earlier visit left in this browser's storage/);
        }
        assert.deepEqual(await privateFiles(next.page), []);
        await next.close();
      });
    }
  } finally {
    await browser.close().catch(() => {});
  }
}

// The site's data cleared in another tab while the page decrypts the bomb into its private
// storage: the run ends, never waiting on storage that is gone. Where the private copy went with
// the data, in the page's words, and the next Decrypt goes without private storage; where the
// browser keeps the open copy until the run ends, the result is saved whole. Either way the
// result ends whole in the file handedOver(page) resolves to.
async function siteDataClearedMidRun(browser, page, base, bombFile, handedOver) {
  const state = () => page.evaluate(() => document.body.dataset.state);
  const goOn = async () => {
    await page.waitForFunction(() => !document.getElementById('question').hidden, { timeout: 120000 });
    await page.click('#go-on');
  };
  await choose(page, bombFile);
  await startDecrypt(page, 'bomb');
  await goOn();
  await page.waitForFunction(() => document.getElementById('progress').value >= 10, { timeout: 120000 });
  const other = await browser.newPage();
  await other.goto(new URL('clear-site-data', base).href);
  await other.close();
  await page.bringToFront();
  await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state),
                             { timeout: 300000 });
  if ((await state()) === 'failed') {
    const said = await page.evaluate(() => ({
      caption: document.getElementById('error-caption').textContent,
      text: document.getElementById('error-text').textContent,
      notice: document.getElementById('fallback').textContent,
    }));
    assert.equal(said.caption, 'Private storage failed');
    assert.match(said.text, /^This browser's storage for this page ran out or was cleared while the file was decrypted/);
    assert.match(said.text, /Press Decrypt again: the result then goes into a download/);
    assert.match(said.notice, /^The result is collected in the browser/);
    assert.deepEqual(await privateFiles(page), []);
    await startDecrypt(page, '');  // the password stays typed
    await goOn();
    await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state),
                               { timeout: 300000 });
    assert.equal(await state(), 'done');
  }
  const file = await handedOver(page);
  assert.equal(fs.statSync(file).size, BOMB_MIB << 20);
  assert.equal(await fileSha256(file), zerosSha256(BOMB_MIB));
  fs.rmSync(file);
}

// The SHA-256 of the stubbed Save dialog's file as it is now.
function savedSha256(page, name = 'report.pdf') {
  return page.evaluate(async (name) => {
    const root = await navigator.storage.getDirectory();
    const file = await (await root.getFileHandle(name)).getFile();
    const digest = await crypto.subtle.digest('SHA-256', await file.arrayBuffer());
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
  }, name);
}

// late: a file sent only after 1.5 s; missing: one never found; csp: the host's
// Content-Security-Policy. Its page "clear-site-data" clears the site's data in the browser, as
// its settings do.
function serve(dir, { late, missing, csp } = {}) {
  const server = http.createServer(async (req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).slice(1) || 'index.html';
    if (name === 'clear-site-data') {
      res.writeHead(200, { 'content-type': 'text/plain', 'clear-site-data': '"storage"' });
      res.end('cleared');
      return;
    }
    if (!ownFiles.includes(name) || name === missing) { res.writeHead(404); res.end(); return; }
    if (name === late) await new Promise((r) => setTimeout(r, 1500));
    const types = { html: 'text/html', js: 'text/javascript', css: 'text/css' };
    res.writeHead(200, { 'content-type': types[name.split('.').pop()],
                         ...(csp ? { 'content-security-policy': csp } : {}) });
    res.end(fs.readFileSync(path.join(dir, name)));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Only the page's own files may be asked for; a download of the page's own result is a blob, or
// served by its download helper at its own address.
function assertOnlyOwnFiles(requests, base) {
  const helper = new URL('kestrane-download/', base).href;
  const foreign = requests.filter((u) => !u.startsWith('blob:') && u !== base && !u.startsWith(helper) &&
                                         !ownFiles.some((f) => u === new URL(f, base).href));
  assert.deepEqual(foreign, [], 'requests beyond the page\'s own files');
}

// One zlib bomb for the big checks, made once by the tool and kept between runs: 640 MiB of zeros
// in a package of about 640 KiB.
const BOMB_MIB = Number(process.env.KESTRANE_WEB_BOMB_MIB) || 640;
function bomb() {
  const dir = path.join(os.tmpdir(), 'kestrane-web-test');
  const pkg = path.join(dir, `zeros-${BOMB_MIB}m.ombx`);
  if (fs.existsSync(pkg)) return pkg;
  fs.mkdirSync(dir, { recursive: true });
  // Names of this run's own, since another run may be making the same package.
  const [zeros, password, part] = ['zeros', 'password', 'part'].map(
      (n) => path.join(dir, `${n}-${process.pid}`));
  fs.closeSync(fs.openSync(zeros, 'w'));
  fs.truncateSync(zeros, BOMB_MIB << 20);  // sparse: nothing written to disk
  fs.writeFileSync(password, 'bomb');
  try {
    execFileSync(tool, ['pack', zeros, '-o', part, '--password-file', password, '--force'],
                 { stdio: 'ignore' });
    fs.renameSync(part, pkg);
  } finally {
    for (const f of [zeros, password, part]) fs.rmSync(f, { force: true });
  }
  return pkg;
}
const zerosSha256 = (mib) => {
  const hash = crypto.createHash('sha256');
  const block = Buffer.alloc(1 << 20);
  for (let i = 0; i < mib; i++) hash.update(block);
  return hash.digest('hex');
};
const fileSha256 = (file) => new Promise((resolve, reject) => {
  const hash = crypto.createHash('sha256');
  fs.createReadStream(file).on('data', (b) => hash.update(b)).on('error', reject)
    .on('end', () => resolve(hash.digest('hex')));
});

// Presses Decrypt and leaves the run going, its frames watched (see watchFrames).
async function startDecrypt(page, password) {
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.type('#password', password);
  await watchFrames(page);
  await page.keyboard.press('Enter');
}
const shown = (page, id) => page.$eval(`#${id}`, (e) => !e.hidden);
const progressOf = (page) => page.evaluate(() => ({
  value: document.getElementById('progress').value,
  label: document.getElementById('progress-label').textContent,
  focus: document.activeElement && document.activeElement.id,
}));

// Chromium shown on an X server of the test's own, served from 127.0.0.1, its own Open and Save
// dialogs answered from the keyboard. That dialog empties an existing file the moment it is
// picked, so it may be shown only once the result is verified; a file on disk, there before
// the run, is the one picked.
const RESULT_MIB = 30;  // the 300 MiB check is in the bench
async function realDialogChecks(work, bombFile) {
  if (only && !/real Save/.test(only.source)) return;
  const x = await startX();
  const d = desktop(x.display);
  const browser = await launch(work, { display: x.display });
  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const disk = path.join(work, 'disk');
  fs.mkdirSync(disk);
  const existing = path.join(disk, 'report.pdf');
  const fresh = path.join(disk, 'new report.pdf');
  const prior = Buffer.from('an earlier report.pdf, which no failed or cancelled run may change\n'.repeat(64));
  // A result of RESULT_MIB, packed by the tool.
  const source = path.join(work, 'result.bin');
  fs.writeFileSync(source, crypto.randomBytes(RESULT_MIB << 20));
  const resultSha = await fileSha256(source);
  const big = path.join(work, 'result.ombx');
  fs.writeFileSync(path.join(work, 'result-password'), 'Tern-Lantern 42');
  execFileSync(tool, ['pack', source, '-o', big, '--password-file', path.join(work, 'result-password'),
                      '--force'], { stdio: 'ignore' });
  const bigPassword = 'Tern-Lantern 42';
  // Every call of the Save dialog is counted, the dialog itself left as it is.
  const countAsked = () => {
    const real = window.showSaveFilePicker;
    window.asked = 0;
    window.showSaveFilePicker = function (...args) { window.asked++; return real.apply(this, args); };
  };
  const s = await openPage(browser, base, path.join(work, 'downloads-real'), { beforeLoad: countAsked });
  const { page } = s;
  const asked = () => page.evaluate(() => window.asked);
  const state = () => page.evaluate(() => document.body.dataset.state);
  const warning = () => page.$eval('#warning', (e) => (e.hidden ? '' : e.textContent));
  const offered = async () => {
    assert.equal(await asked(), 0, 'the Save dialog was shown before the result was verified');
    assert.equal((await privateFiles(page)).length, 1);
    await page.evaluate(() => { document.body.dataset.state = ''; });
  };
  const atQuestion = async (password) => {
    await startDecrypt(page, password);
    await page.waitForFunction(() => !document.getElementById('question').hidden, { timeout: 120000 });
    assert.equal(await asked(), 0);
    assert.deepEqual(d.dialogs(), []);
  };
  const fixture = (name) => path.join(fixtures, name);
  // A case's run starts here: the file there before laid anew, the new name absent, none asked.
  const begin = async () => {
    fs.writeFileSync(existing, prior);
    fs.rmSync(fresh, { force: true });
    await page.evaluate(() => { window.asked = 0; });
  };
  const damaged = manifest.entries.find((e) => e.name === 'damaged-digest-byte-v1-trailer.ombx');
  try {
    // Each leaves the file there before byte for byte and the new name absent.
    const untouched = [
      { what: 'damaged after the password check', file: fixture(damaged.name),
        async run() { assert.equal((await decrypt(page, text(damaged.password))).state, 'failed'); } },
      { what: 'Cancel during the run', file: bombFile, async run() {
        await atQuestion('bomb');
        await page.click('#cancel');
        await page.waitForFunction(() => document.body.dataset.state === 'cancelled');
      } },
      { what: 'a reload during the run', file: bombFile, async run() {
        await atQuestion('bomb');
        await page.reload();
        await page.waitForFunction(() => document.body.dataset.ready === 'true');
      } },
      ...[['the name of the file there', existing], ['a new name', fresh]].map(([name, picked]) => ({
        what: `the Save dialog cancelled after typing ${name}`, file: big, async run() {
          assert.equal((await decrypt(page, bigPassword)).state, 'done');
          await offered();
          await page.click('#save');
          await d.answer(picked, 'Escape');
          await page.waitForFunction(() => document.body.dataset.state === 'done');
          assert.equal(await asked(), 1);
          assert.equal(await page.$eval('#error', (e) => e.hidden), true, 'a cancel was reported');
        } })),
    ];
    for (const c of untouched) {
      await check(`the real Save dialog: ${c.what} leaves the chosen file as it was`, async () => {
        await begin();
        await choose(page, c.file);
        await c.run();
        assert.deepEqual(d.dialogs(), [], 'a dialog is still shown');
        assert.ok(fs.readFileSync(existing).equals(prior), 'the file there before was changed');
        assert.ok(!fs.existsSync(fresh), 'the new name was made');
      });
    }

    for (const [name, picked] of [['replaces the file there', existing], ['makes a new file', fresh]]) {
      await check(`the real Save dialog: a verified ${RESULT_MIB} MiB result ${name} exactly`, async () => {
        await begin();
        await choose(page, big);
        assert.equal((await decrypt(page, bigPassword)).state, 'done');
        await offered();
        await page.click('#save');
        await d.answer(picked, 'alt+s');
        await page.waitForFunction(() => ['saved', 'done'].includes(document.body.dataset.state),
                                   { timeout: 120000 });
        assert.equal(await state(), 'saved',
                     await page.$eval('#error-text', (e) => e.textContent));
        assert.equal(await fileSha256(picked), resultSha);
        assert.deepEqual(await privateFiles(page), [], 'the private copy stayed');
        if (picked === fresh) assert.ok(fs.readFileSync(existing).equals(prior));
      });
    }

    await check('the real Save dialog: the package itself picked holds its whole result, and is told', async () => {
      const own = path.join(disk, 'package.ombx');
      fs.copyFileSync(big, own);
      await begin();
      await page.evaluate(() => { document.body.dataset.state = ''; });
      await page.click('#file');  // the browser's Open dialog, which hands the page the handle
      await d.answer(own, 'alt+o');
      await page.waitForFunction(() => document.body.dataset.state === 'opened');
      assert.equal((await decrypt(page, bigPassword)).state, 'done');
      await offered();
      assert.ok(fs.readFileSync(own).equals(fs.readFileSync(big)), 'changed before Save');
      await page.click('#save');
      await d.answer(own, 'alt+s');
      await page.waitForFunction(() => ['saved', 'done'].includes(document.body.dataset.state),
                                 { timeout: 120000 });
      assert.equal(await state(), 'saved', await page.$eval('#error-text', (e) => e.textContent));
      assert.match(await warning(), /^You chose the encrypted file itself: the browser emptied it/);
      assert.equal(await fileSha256(own), resultSha);
    });
    assertOnlyOwnFiles(s.requests, base);
  } finally {
    await browser.close().catch(() => {});
    server.close();
    x.stop();
  }
}

// Chromium's profile, the browser shown on an X server of the test's own: its real Save dialog
// and a download hand the result over.
async function chromiumProfileChecks(work) {
  if (only && !/Chromium:/.test(only.source)) return;
  const x = await startX();
  const d = desktop(x.display);
  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const downloads = path.join(work, 'downloads-profile');
  const disk = path.join(work, 'disk-profile');
  fs.mkdirSync(disk, { recursive: true });
  const holdsMarker = (file) => fs.readFileSync(file).includes(Buffer.from(MARKER));
  try {
    await profileChecks({
      name: 'Chromium',
      profile: path.join(work, 'profile-marker'),
      launch: () => launch(work, { display: x.display, profile: 'profile-marker' }),
      open: (browser) => openPage(browser, base, downloads),
      ways: {
        async 'a Save'({ page }) {
          const picked = path.join(disk, 'marker');
          await page.click('#save');
          await d.answer(picked, 'alt+s');
          await page.waitForFunction(() => ['saved', 'done'].includes(document.body.dataset.state));
          assert.equal(await page.evaluate(() => document.body.dataset.state), 'saved');
          assert.ok(holdsMarker(picked));
          fs.rmSync(picked);
        },
        async 'a download'({ page, done }) {
          await page.evaluate(() => { delete window.showSaveFilePicker; });
          await save(page);
          await page.waitForFunction(() => document.body.dataset.state === 'saved');
          const ended = await downloadEnded(done);
          assert.ok(ended.completed, 'the download failed');
          for (const f of fs.readdirSync(downloads)) {
            assert.ok(holdsMarker(path.join(downloads, f)));
            fs.rmSync(path.join(downloads, f));
          }
        },
      },
    }, markerPackage(work));
  } finally {
    server.close();
    x.stop();
  }
}

// Firefox ESR has no Save dialog for pages: the verified result is held in the private file
// system and downloaded from there. The same cases as in Chromium, on that path.
async function firefoxChecks(work, bombFile) {
  if (only && !/Firefox/.test(only.source)) return;
  const downloads = path.join(work, 'firefox-downloads');
  const firefox = await launchFirefox(work, downloads);
  const server = await serve(site);
  const pageUrl = `http://127.0.0.1:${server.address().port}/`;
  const settle = async (name, size = null) => {
    const file = await downloadedFile(downloads, name, 600000, size);
    assert.ok(file, `${name} never arrived`);
    return file;
  };
  const leftovers = () => fs.readdirSync(downloads);
  try {
    const s = await openFirefoxPage(firefox, pageUrl);
    const { page } = s;
    for (const entry of manifest.entries) {
      await check(`Firefox: fixture ${entry.name}`, async () => {
        await choose(page, path.join(fixtures, entry.name));
        if (notEncrypted.includes(entry.expected.what)) {
          assert.equal(await page.evaluate(() => document.body.dataset.state), 'failed');
          return;
        }
        const r = await decrypt(page, text(entry.password));
        if (!entry.expected.ok) {
          assert.equal(r.state, 'failed');
          if (entry.expected.what === 'wrong-password') assert.equal(r.caption, 'Incorrect Password');
          assert.deepEqual(leftovers(), [], 'a failed run left a file');
          assert.deepEqual(await privateFiles(page), []);
          return;
        }
        assert.equal(r.state, 'done', `${r.caption} ${r.error}`);
        assert.equal(r.focus, 'save');
        assert.equal((await privateFiles(page)).length, 1);
        await save(page);
        await page.waitForFunction(() => document.body.dataset.state === 'saved');
        assert.deepEqual(await privateFiles(page), [], 'the private copy outlived its download');
        const file = await settle(expectedSaveName(entry));
        assert.equal(await fileSha256(file), entry.expected.sha256);
        fs.rmSync(file);
      });
    }
    await check('Firefox: a wrong password saves nothing, then the right one', async () => {
      const entry = manifest.entries.find((e) => e.name === 'pkg-email.exe');
      await choose(page, path.join(fixtures, entry.name));
      const wrong = await decrypt(page, 'not the password');
      assert.equal(wrong.caption, 'Incorrect Password');
      assert.equal(wrong.focus, 'password');
      assert.ok(!(await shown(page, 'result')));
      assert.deepEqual(leftovers(), []);
      assert.equal((await decrypt(page, text(entry.password))).state, 'done');
    });
    await check('Firefox: a save name ending in U+00A0 is warned about as the name it lands under', async () => {
      const pkg = path.join(work, 'nbsp.exe');
      const stub = path.join(work, 'stub.exe');
      fs.writeFileSync(stub, Buffer.alloc(4096));
      fs.writeFileSync(path.join(work, 'nbsp-password'), 'nbsp');
      execFileSync(tool, ['pack', path.join(fixtures, 'manifest.json'), '-o', pkg, '--sfx', stub,
                          '--subject', 'setup', '--sender', 'someone', '--save-name', 'setup.exe\u00a0',
                          '--password-file', path.join(work, 'nbsp-password'), '--force'], { stdio: 'ignore' });
      await choose(page, pkg);
      assert.equal((await decrypt(page, 'nbsp')).state, 'done');
      assert.match(await page.$eval('#warning', (e) => (e.hidden ? '' : e.textContent)), /^Files of type \.exe run a program/);
      await save(page);
      await page.waitForFunction(() => document.body.dataset.state === 'saved');
      const [landed] = leftovers();
      assert.match(await page.$eval('#warning', (e) => (e.hidden ? '' : e.textContent)), /^Files of type \.exe/, landed);
      fs.rmSync(path.join(downloads, landed));
    });
    await check('Firefox: the site\'s data cleared mid-run: the run ends, and the result is saved whole', async () => {
      await siteDataClearedMidRun(firefox, page, pageUrl, bombFile, async () => {
        const name = await page.$eval('#save', (e) => e.textContent);
        await save(page);
        return settle(name, BOMB_MIB << 20);
      });
    });
    await check('Firefox: Cancel after a growth question stops the run and keeps nothing', async () => {
      await choose(page, bombFile);
      await startDecrypt(page, 'bomb');
      await page.waitForFunction(() => !document.getElementById('question').hidden);
      assert.equal((await progressOf(page)).focus, 'go-on');
      await page.click('#go-on');
      await page.waitForFunction(() => document.getElementById('progress').value > 20);
      await page.click('#cancel');
      await page.waitForFunction(() => document.body.dataset.state === 'cancelled');
      assert.equal((await progressOf(page)).focus, 'decrypt');
      assert.ok(!(await shown(page, 'result')));
      assert.deepEqual(await privateFiles(page), []);
      assert.deepEqual(leftovers(), []);
    });
    await check('Firefox: "No" to the growth question keeps nothing', async () => {
      await choose(page, bombFile);
      await startDecrypt(page, 'bomb');
      await page.waitForFunction(() => !document.getElementById('question').hidden);
      await page.click('#cancel');
      await page.waitForFunction(() => document.body.dataset.state === 'cancelled');
      assert.deepEqual(await privateFiles(page), []);
    });
    await check(`Firefox: a ${BOMB_MIB} MiB result downloaded whole from the private file`, async () => {
      await choose(page, bombFile);
      await startDecrypt(page, 'bomb');
      await page.waitForFunction(() => !document.getElementById('question').hidden, { timeout: 120000 });
      await page.click('#go-on');
      await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state),
                                 { timeout: 300000 });
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'done');
      const name = await page.$eval('#save', (e) => e.textContent);
      await save(page);
      await page.waitForFunction(() => document.body.dataset.state === 'saved', { timeout: 300000 });
      // Handed over whole; the browser writes its last bytes a moment later.
      const file = await settle(name, BOMB_MIB << 20);
      assert.equal(await fileSha256(file), zerosSha256(BOMB_MIB));
      fs.rmSync(file);
    });
    await s.close();
  } finally {
    await firefox.close();
  }
  await check('Firefox: a quota smaller than the result is told before the password; one run out mid-run in the page\'s words', async () => {
    // A limit of 50 MiB for the browser gives each site 10 MiB.
    const small = await launchFirefox(work, downloads, { profile: 'firefox-quota',
      prefs: { 'dom.quotaManager.temporaryStorage.fixedLimit': 51200 } });
    try {
      const { page } = await openFirefoxPage(small, pageUrl);
      const notice = () => page.$eval('#fallback', (e) => e.textContent);
      // 16 MiB that do not compress.
      const source = path.join(work, 'quota.bin');
      fs.writeFileSync(source, crypto.randomBytes(16 << 20));
      const pkg = path.join(work, 'quota.ombx');
      fs.writeFileSync(path.join(work, 'quota-password'), 'quota');
      execFileSync(tool, ['pack', source, '-o', pkg, '--password-file', path.join(work, 'quota-password'),
                          '--force'], { stdio: 'ignore' });
      await choose(page, pkg);
      assert.match(await notice(), /^This browser's private storage has room for \d+ MiB, too little to hold the result until it is verified\. The result is collected in the browser/);
      assert.equal((await decrypt(page, 'quota')).state, 'done');
      assert.deepEqual(await privateFiles(page), []);
      await save(page);
      const file = await settle('quota', 16 << 20);
      assert.equal(await fileSha256(file), await fileSha256(source));
      fs.rmSync(file);
      // The bomb's package fits, its result does not: the run fails when the room runs out
      // (before its growth is asked about), and the next Decrypt goes without private storage.
      await choose(page, bombFile);
      assert.match(await notice(), /^Until it is saved, the decrypted file is kept in this browser's storage/);
      await startDecrypt(page, 'bomb');
      await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state),
                                 { timeout: 300000 });
      assert.equal(await page.$eval('#error-caption', (e) => e.textContent), 'Private storage failed');
      assert.match(await page.$eval('#error-text', (e) => e.textContent),
                   /^This browser's storage for this page ran out or was cleared while the file was decrypted/);
      assert.match(await notice(), /^The result is collected in the browser/);
      assert.deepEqual(await privateFiles(page), []);
    } finally {
      await small.close();
    }
  });
  try {
    await profileChecks({
      name: 'Firefox',
      profile: path.join(work, 'firefox-profile'),
      launch: () => launchFirefox(work, downloads),
      open: (browser) => openFirefoxPage(browser, pageUrl),
      ways: {
        async 'a download'({ page }) {
          const size = await page.$eval('#result', (e) => Number(e.dataset.size));
          await save(page);
          await page.waitForFunction(() => document.body.dataset.state === 'saved');
          fs.rmSync(await settle('marker', size));
        },
      },
    }, markerPackage(work));
  } finally {
    server.close();
  }
}

// WebKitGTK, the engine of the page's first users (a Mac, a phone): no private file system and
// no Save dialog, so the result is collected and downloaded; its downloads land unasked.
async function webkitChecks(work, bombFile) {
  if (only && !/WebKit/.test(only.source)) return;
  const x = await startX();
  const downloads = path.join(work, 'webkit-downloads');
  const server = await serve(site);
  const wk = await launchWebKit(work, x.display, downloads);
  const state = () => wk.evaluate(() => document.body.dataset.state);
  const chooseWk = async (file) => {
    await wk.evaluate(() => { document.body.dataset.state = ''; document.getElementById('file').value = ''; });
    await wk.uploadFile('#file', file);
    await wk.waitFor(() => ['opened', 'failed'].includes(document.body.dataset.state));
  };
  const startWk = async (password) => {
    await wk.evaluate(() => { document.body.dataset.state = ''; });
    await wk.type('#password', password);
    await wk.click('#decrypt');
  };
  const decryptWk = async (password) => {
    await startWk(password);
    await wk.waitFor(() => ['done', 'failed', 'cancelled'].includes(document.body.dataset.state), 300000);
    return wk.evaluate(() => ({
      state: document.body.dataset.state,
      caption: document.getElementById('error-caption').textContent,
      error: document.getElementById('error').hidden ? '' : document.getElementById('error-text').textContent,
      focus: document.activeElement && document.activeElement.id,
    }));
  };
  const leftovers = () => fs.readdirSync(downloads);
  try {
    await wk.goto(`http://127.0.0.1:${server.address().port}/`);
    await wk.waitFor(() => document.body.dataset.ready === 'true');
    await check('WebKit: the notice tells of a download, not of a Save dialog or private storage it lacks', async () => {
      await chooseWk(path.join(fixtures, 'pkg-email.exe'));
      const notice = await wk.evaluate(() => document.getElementById('fallback').textContent);
      assert.match(notice, /offered as a download once it is whole and verified/);
      assert.doesNotMatch(notice, /Save dialog/);
    });
    for (const entry of manifest.entries) {
      await check(`WebKit: fixture ${entry.name}`, async () => {
        await chooseWk(path.join(fixtures, entry.name));
        if (notEncrypted.includes(entry.expected.what)) {
          assert.equal(await state(), 'failed');
          return;
        }
        const r = await decryptWk(text(entry.password));
        if (!entry.expected.ok) {
          assert.equal(r.state, 'failed');
          if (entry.expected.what === 'wrong-password') assert.equal(r.caption, 'Incorrect Password');
          assert.deepEqual(leftovers(), [], 'a failed run left a file');
          return;
        }
        assert.equal(r.state, 'done', `${r.caption} ${r.error}`);
        assert.equal(r.focus, 'save');
        await wk.click('#save');
        const file = await downloadedFile(downloads, expectedSaveName(entry), 120000, entry.expected.size);
        assert.ok(file, 'the download never arrived');
        assert.equal(await fileSha256(file), entry.expected.sha256);
        fs.rmSync(file);
      });
    }
    await check('WebKit: a wrong password saves nothing, then the right one', async () => {
      const entry = manifest.entries.find((e) => e.name === 'pkg-email.exe');
      await chooseWk(path.join(fixtures, entry.name));
      const wrong = await decryptWk('not the password');
      assert.equal(wrong.caption, 'Incorrect Password');
      assert.equal(wrong.focus, 'password');
      assert.deepEqual(leftovers(), []);
      assert.equal((await decryptWk(text(entry.password))).state, 'done');
    });
    await check('WebKit: Cancel at the growth question stops the run and keeps nothing', async () => {
      await chooseWk(bombFile);
      await startWk('bomb');
      await wk.waitFor(() => !document.getElementById('question').hidden);
      await wk.click('#go-on');
      await wk.waitFor(() => document.getElementById('progress').value > 20);
      await wk.click('#cancel');
      await wk.waitFor(() => document.body.dataset.state === 'cancelled');
      assert.equal(await wk.evaluate(() => document.getElementById('result').hidden), true);
      assert.deepEqual(leftovers(), []);
    });
    await check(`WebKit: a ${BOMB_MIB} MiB result downloaded whole, or a plain error`, async () => {
      await chooseWk(bombFile);
      await startWk('bomb');
      await wk.waitFor(() => !document.getElementById('question').hidden);
      await wk.click('#go-on');
      await wk.waitFor(() => ['done', 'failed'].includes(document.body.dataset.state), 600000);
      if ((await state()) === 'failed') {
        assert.equal(await wk.evaluate(() => document.getElementById('error-caption').textContent),
                     'Too large for this browser');
        return;
      }
      const name = await wk.evaluate(() => document.getElementById('save').textContent);
      await wk.click('#save');
      const file = await downloadedFile(downloads, name, 600000, BOMB_MIB << 20);
      assert.ok(file, 'the download never arrived');
      assert.equal(await fileSha256(file), zerosSha256(BOMB_MIB));
      fs.rmSync(file);
    });
  } finally {
    await wk.close();
    server.close();
    x.stop();
  }
}

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrane-web-'));
  const browser = await launch(work);
  const pageUrl = pathToFileURL(path.join(site, 'index.html')).href;
  try {
    // Without the browser's Save dialog: the result is collected and downloaded.
    const downloads = path.join(work, 'downloads');
    const session = await openPage(browser, pageUrl, downloads);
    await session.page.evaluate(() => { delete window.showSaveFilePicker; });
    const { page } = session;
    let count = 0;
    for (const entry of manifest.entries) {
      await check(`fixture ${entry.name}`, async () => {
        await choose(page, path.join(fixtures, entry.name));
        if (notEncrypted.includes(entry.expected.what)) {
          await assertRefused(page, path.join(fixtures, entry.name), entry.expected.code);
          return;
        }
        const shown = await header(page);
        if (entry.package) {
          const p = entry.package;
          const email = (p.flags & 0x10) === 0;
          assert.equal(shown.title, email ? 'Kestrane Encryption' : 'Kestrane Encrypted File');
          assert.equal(shown.nameCaption, email ? 'Subject:' : 'File:');
          // A header whose strings cannot be read leaves their lines empty, as in the program.
          const readable = entry.expected.what !== 'invalid-header';
          assert.equal(shown.from, email ? (readable ? text(p.sender.text) : '') : null);
          assert.equal(shown.name, readable ? text(p.subject.text) : '');
          assert.equal(shown.prompt, `Enter a password to decrypt the following ${email ? 'e-mail:' : 'file:'}`);
          assert.equal(shown.detail, null);
        } else {
          assert.equal(shown.title, 'Kestrane Encrypted File');
          assert.equal(shown.prompt, 'Enter a password to decrypt the following file:');
          assert.equal(shown.detail, entry.name);
        }
        const result = await decrypt(page, text(entry.password));
        if (entry.expected.ok) {
          assert.equal(result.state, 'done', `${result.caption} ${result.error}`);
          assert.equal(result.progress, 100);
          assert.equal(await page.$eval('#password', (e) => e.value), '', 'the password stays');
          assert.equal(await unverifiedLine(page), verdictLine(entry));
          await save(page);
          count++;
          const d = await downloaded(session, downloads, count);
          assert.equal(d.name, expectedSaveName(entry));
          assert.equal(d.bytes.length, entry.expected.size);
          assert.equal(sha256(d.bytes), entry.expected.sha256);
        } else {
          assert.equal(result.state, 'failed');
          const what = entry.expected.what;
          if (what === 'wrong-password') {
            assert.equal(result.caption, 'Incorrect Password');
            assert.match(result.error, /^The password is incorrect\. Please retype your password\./);
          } else if (what === 'invalid-header') {
            assert.equal(result.caption, 'Decryption Error');
            assert.equal(result.error, 'Invalid Kestrane Encrypted File');
          } else {
            // The engine's own message for damaged input.
            assert.ok(result.caption.length > 0 && result.error.length > 0, JSON.stringify(result));
          }
          assert.equal(session.done.size, count, 'a failed decryption offered a download');
        }
      });
    }

    await check('inflating runs in a second worker; without one the first does it all', async () => {
      const names = await Promise.all(page.workers().map((w) => w.evaluate(() => self.name)));
      assert.deepEqual(names.sort(), ['', 'kestrane-decoder']);
      const downloadsW = path.join(work, 'downloads-one-worker');
      const s = await openPage(browser, pageUrl, downloadsW, {
        ownContext: true,  // its downloads stay out of the first page's folder
        beforeLoad: () => {
          const Native = window.Worker;
          window.Worker = class extends Native {
            constructor(url, options) {
              if (options && options.name) throw new Error('one worker only');
              super(url, options);
            }
          };
        },
      });
      await s.page.evaluate(() => { delete window.showSaveFilePicker; });
      assert.equal(s.page.workers().length, 1);
      let n = 0;
      for (const entry of manifest.entries.filter((e) => e.expected.ok)) {
        await choose(s.page, path.join(fixtures, entry.name));
        assert.equal((await decrypt(s.page, text(entry.password))).state, 'done', entry.name);
        await save(s.page);
        const d = await downloaded(s, downloadsW, ++n);
        assert.equal(sha256(d.bytes), entry.expected.sha256, entry.name);
      }
      await s.close();
    });

    await check('a wrong password, then the right one', async () => {
      const entry = manifest.entries.find((e) => e.name === 'pkg-email.exe');
      await choose(page, path.join(fixtures, entry.name));
      const wrong = await decrypt(page, 'not the password');
      assert.equal(wrong.caption, 'Incorrect Password');
      assert.equal(wrong.focus, 'password', 'the password field is ready for retyping');
      const right = await decrypt(page, text(entry.password));
      assert.equal(right.state, 'done');
      await save(page);
      count++;
      const d = await downloaded(session, downloads, count);
      assert.equal(sha256(d.bytes), entry.expected.sha256);
    });

    // The page ends damaged files as the tool does, in the same words: an error refused when
    // chosen or at Decrypt, or a result with a warning beside it.
    await check('damaged files end as in the tool: cut short, or with bytes after their end', async () => {
      const entry = manifest.entries.find((e) => e.name === 'pkg-email.exe');
      const password = text(entry.password);
      const bytes = (name) => fs.readFileSync(path.join(fixtures, name));
      const cases = [
        ['a package cut by one byte', 'cut.exe', bytes('pkg-email.exe').subarray(0, -1)],
        ['a package with bytes after its end', 'after.exe', Buffer.concat([bytes('pkg-email.exe'), Buffer.from('appended')])],
        ['an encrypted file cut by one byte', 'cut.ombx', bytes('aes-v1-trailer.ombx').subarray(0, -1)],
        ['an encrypted file cut inside its data', 'cut-data.ombx', bytes('multichunk-aes-v1-trailer.ombx').subarray(0, -5000)],
        ['an encrypted file with bytes after its trailer', 'after.ombx', Buffer.concat([bytes('aes-v1-trailer.ombx'), crypto.randomBytes(100)])],
      ];
      const oneLine = (t) => t.replace(/\s+/g, ' ').trim();
      for (const [what, name, content] of cases) {
        const file = path.join(work, name);
        fs.writeFileSync(file, content);
        const told = toolDecrypt(file, password, work);
        await choose(page, file);
        let r = await page.evaluate(() => ({ state: document.body.dataset.state }));
        if (r.state !== 'failed') r = await decrypt(page, password);
        if (r.state === 'done') {
          const warned = await page.evaluate(() => ({
            caption: document.getElementById('unverified-caption').textContent,
            text: document.getElementById('unverified').hidden ? '' : document.getElementById('unverified-text').textContent,
          }));
          assert.deepEqual({ status: told.status, said: told.said },
                           { status: 0, said: `kestrane: warning: ${oneLine(warned.text)}\n` }, what);
          assert.equal(warned.caption, 'Verified despite damage', what);
          await save(page);
          count++;
          assert.equal(sha256((await downloaded(session, downloads, count)).bytes), entry.expected.sha256, what);
          continue;
        }
        const said = await page.evaluate(() => ({
          caption: document.getElementById('error-caption').textContent,
          text: document.getElementById('error-text').textContent,
        }));
        assert.equal(r.state, 'failed', what);
        assert.deepEqual(told, { status: 3, said: `kestrane: ${said.caption}: ${oneLine(said.text)}\n` }, what);
      }
      assert.equal(session.done.size, count, 'a damaged file offered a download');
    });

    // The passwords every front end is checked with (tests/data/typed-passwords.tsv): a file made
    // by the tool from the bytes the sender's system hashed, the text pasted into the field.
    await check('typed passwords end as in the tool and the program', async () => {
      const rows = fs.readFileSync(path.join(root, 'tests/data/typed-passwords.tsv'), 'utf8')
        .split('\n').filter((l) => l && !l.startsWith('#')).map((l) => l.split('\t'));
      const note = path.join(work, 'typed-note.txt');
      const said = 'Quarterly figures, for your eyes only.';
      fs.writeFileSync(note, said);
      for (const [name, bytes, typed, ending, where] of rows) {
        if (!where.split(',').includes('page')) continue;
        const pw = path.join(work, 'typed-pw');
        fs.writeFileSync(pw, Buffer.from(bytes, 'hex'));
        const sealed = path.join(work, `typed-${name}.ombx`);
        execFileSync(tool, ['pack', note, '-o', sealed, '--password-file', pw, '--force'],
                     { stdio: 'ignore' });
        await choose(page, sealed);
        const r = await decrypt(page, Buffer.from(typed, 'hex').toString('utf8'), { paste: true });
        if (ending === 'decrypted') {
          assert.equal(r.state, 'done', `${name}: ${r.caption} ${r.error}`);
          await save(page);
          count++;
          assert.equal((await downloaded(session, downloads, count)).bytes.toString(), said, name);
        } else {
          assert.equal(r.caption, 'Incorrect Password', name);
          assert.match(r.error, /code page has no byte for: it counts as what Windows types/, name);
        }
      }
    });

    await check('a file dropped on the page is opened like a chosen one', async () => {
      const entry = manifest.entries.find((e) => e.name === 'pkg-nul-in-strings.exe');
      await page.evaluate(() => { document.body.dataset.state = ''; });
      await drop(page, entry.name, fs.readFileSync(path.join(fixtures, entry.name)));
      await page.waitForFunction(() => document.body.dataset.state === 'opened');
      assert.equal((await header(page)).name, text(entry.package.subject.text));
      const r = await decrypt(page, text(entry.password));
      assert.equal(r.state, 'done');
      await save(page);
      count++;
      const d = await downloaded(session, downloads, count);
      assert.equal(d.name, 'budget.txt');
      assert.equal(sha256(d.bytes), entry.expected.sha256);
    });

    await check('a JPEG, an empty and a 3-byte file are refused before the password, in the tool\'s words', async () => {
      const cases = [['photo.jpg', 'ffd8ffe000104a46494600010100000100010000ffdb', -8],
                     ['empty.ombx', '', -8], ['three.ombx', '01ae00', -6]];
      for (const [name, hex, code] of cases) {
        const file = path.join(work, name);
        fs.writeFileSync(file, Buffer.from(hex, 'hex'));
        await choose(page, file);
        await assertRefused(page, file, code);
      }
    });

    await check('no bidi or other format character in a suggested name; names shown isolated', async () => {
      const entry = manifest.entries.find((e) => e.name === 'tf-v1.ombx');
      const format = /[\u200e\u200f\u202a-\u202e\u2066-\u2069\u061c\ufeff]/u;
      for (const mark of ['\u202e', '\u200e', '\u200f', '\u202a', '\u2066', '\u2069', '\u061c', '\ufeff']) {
        const file = path.join(work, `invoice${mark}fdp.exe.ombx`);
        fs.copyFileSync(path.join(fixtures, entry.name), file);
        await choose(page, file);
        assert.equal((await decrypt(page, text(entry.password))).state, 'done');
        const name = await page.$eval('#save', (e) => e.download);
        assert.ok(!format.test(name), `suggested ${JSON.stringify(name)}`);
      }
      const isolated = await page.evaluate(() => ['name', 'sender', 'save'].map(
          (id) => getComputedStyle(document.getElementById(id)).unicodeBidi));
      assert.deepEqual(isolated, ['isolate', 'isolate', 'isolate']);
    });

    await check('a shortcut or script type is saved only when pressed, with a warning', async () => {
      const entry = manifest.entries.find((e) => e.name === 'tf-v1.ombx');
      for (const [name, risky] of [['link.lnk.ombx', true], ['page.html.ombx', true],
                                   ['notes.txt.ombx', false]]) {
        const file = path.join(work, name);
        fs.copyFileSync(path.join(fixtures, entry.name), file);
        await choose(page, file);
        assert.equal((await decrypt(page, text(entry.password))).state, 'done');
        assert.equal(await shown(page, 'warning'), risky, name);
      }
      assert.equal(session.done.size, count, 'a download started by itself');
    });

    await check('a collected result the browser cannot read back is not offered', async () => {
      const entry = manifest.entries.find((e) => e.name === 'tf-v1.ombx');
      const worker = await coreWorker(page);
      // As a browser that lost a large Blob's bytes: its end no longer reads.
      await worker.evaluate(() => {
        self.arrayBufferOfBlob = Blob.prototype.arrayBuffer;
        Blob.prototype.arrayBuffer = function () {
          return this.size === 1 ? Promise.reject(new DOMException('lost', 'NotReadableError'))
            : self.arrayBufferOfBlob.call(this);
        };
      });
      try {
        await choose(page, path.join(fixtures, entry.name));
        const r = await decrypt(page, text(entry.password));
        assert.equal(r.state, 'failed');
        assert.equal(r.caption, 'Too large for this browser');
        assert.match(r.error, /browser that asks where to save.*command-line tool/s);
        assert.ok(!(await shown(page, 'result')));
      } finally {
        await worker.evaluate(() => { Blob.prototype.arrayBuffer = self.arrayBufferOfBlob; });
      }
    });

    await check('Hide Typing shows and hides the password', async () => {
      const type = () => page.$eval('#password', (e) => e.type);
      assert.equal(await type(), 'password');
      await page.click('#hide');
      assert.equal(await type(), 'text');
      await page.focus('#hide');
      await page.keyboard.press('Space');
      assert.equal(await type(), 'password');
    });

    await check('readable at phone width, screenshots saved', async () => {
      await choose(page, path.join(fixtures, 'pkg-8bit-strings.exe'));
      await page.$eval('#password', (e) => { e.value = ''; });
      await page.type('#password', 'secret');
      await page.setViewport({ width: 360, height: 740 });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(overflow <= 360, `page is ${overflow} px wide at 360`);
      const shots = path.join(site, 'screenshots');
      fs.mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: path.join(shots, 'page-phone.png'), fullPage: true });
      await page.setViewport({ width: 900, height: 700 });
      await page.screenshot({ path: path.join(shots, 'page.png'), fullPage: true });
    });

    await check('no request beyond the page\'s own files (from disk)', async () => {
      assertOnlyOwnFiles(session.requests, pageUrl);
      const csp = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
      assert.match(csp, /connect-src 'none'/);
      assert.match(csp, /default-src 'none'/);
      // Workers only from blobs, which run under this policy; no local file may run as a script.
      assert.match(csp, /worker-src blob: 'self';/);
      assert.doesNotMatch(csp, /file:/);
    });
    await session.close();

    // Served from 127.0.0.1, a secure context with a private file system: the result is held
    // there until verified, and the Save dialog is asked only when Save is pressed. A file of the
    // same private file system, there before the run, stands in for the disk behind the dialog.
    {
      const server = await serve(site);
      const base = `http://127.0.0.1:${server.address().port}/`;
      const s = await openPage(browser, base, path.join(work, 'downloads-4'));
      const prior = 'an earlier report.pdf, which no failed run may change';
      const checked = 'multichunk-bf-v1.ombx';  // carries a password check value
      const unchecked = 'raw-32768-bf-v0-trailer.ombx';  // carries none
      const saving = ['pick at 100%', 'createWritable', 'write', 'close'];
      const cases = [
        { what: 'a wrong password: nothing asked, nothing kept', file: checked, password: 'wrong',
          state: 'failed', caption: 'Incorrect Password' },
        { what: 'the right password: asked on Save, the whole result copied', file: checked,
          state: 'saved', calls: saving },
        { what: 'damaged after the check: nothing asked, nothing kept',
          file: 'damaged-digest-byte-v1-trailer.ombx', state: 'failed', caption: 'Decryption Error' },
        { what: 'a write refused: "Save failed", the browser\'s words in the core\'s, the result ' +
                'still offered for another Save', file: checked, refuse: 'The disk is full.', state: 'done',
          caption: 'Save failed', kept: true,
          error: 'The decrypted file could not be saved as report.pdf.\r\nThe disk is full.\r\n' +
                 'If a file of that name was there before, the browser emptied it when you picked ' +
                 'it. The decrypted file is still here: press Save to try again.',
          calls: ['pick at 100%', 'createWritable', 'write', 'abort'] },
        { what: 'a cancelled Save dialog: nothing written, nothing said, the result still offered',
          file: checked, cancel: true, state: 'done', calls: ['pick at 100%'], kept: true },
        { what: 'no check value: decrypted, verified, then asked', file: unchecked,
          state: 'saved', calls: saving },
        // Only the trailer's digest tells, at the end.
        { what: 'no check value and a wrong password: nothing asked', file: unchecked,
          password: 'wrong', state: 'failed', caption: 'Decryption Error' },
      ];
      for (const c of cases) {
        await check(`Save dialog: ${c.what}`, async () => {
          const entry = manifest.entries.find((e) => e.name === c.file);
          const dialog = await stubSaveDialog(s.page, prior, c);
          await choose(s.page, path.join(fixtures, entry.name));
          assert.match(await s.page.$eval('#fallback', (e) => e.textContent),
                       /^Until it is saved, the decrypted file is kept in this browser's storage for this page, encrypted/);
          const r = await decrypt(s.page, c.password || text(entry.password));
          assert.deepEqual(await dialog.calls(), [], 'asked while decrypting');
          if (r.state === 'done') {
            assert.equal(r.focus, 'save');
            assert.equal((await privateFiles(s.page)).length, 1);
            await s.page.evaluate(() => { document.body.dataset.state = ''; });
            await save(s.page);
            await s.page.waitForFunction(() => ['saved', 'done'].includes(document.body.dataset.state));
          }
          const after = await s.page.evaluate(() => ({
            state: document.body.dataset.state,
            caption: document.getElementById('error-caption').textContent,
            error: document.getElementById('error').hidden ? '' : document.getElementById('error-text').textContent,
            focus: document.activeElement && document.activeElement.id,
          }));
          after.calls = await dialog.calls();
          assert.equal(after.state, c.state, `${after.caption} ${after.error}`);
          assert.deepEqual(after.calls, c.calls || []);
          assert.equal(after.caption, c.caption || '');
          if (c.error) assert.equal(after.error, c.error);
          if (c.state === 'saved') assert.equal(after.focus, 'result');
          assert.equal(await savedSha256(s.page),
                       c.state === 'saved' ? entry.expected.sha256 : sha256(Buffer.from(prior)));
          // Kept only while it may still be saved.
          assert.equal((await privateFiles(s.page)).length, c.kept ? 1 : 0);
        });
      }

      // Without room in the private file system, the result goes straight into the picked file.
      await check('no private room: a wrong password asks nothing; the right one writes the picked file', async () => {
        const entry = manifest.entries.find((e) => e.name === checked);
        const t = await openPage(browser, base, path.join(work, 'downloads-direct'));
        const dialog = await stubSaveDialog(t.page, prior);
        await noPrivateRoom(t.page);
        await choose(t.page, path.join(fixtures, entry.name));
        assert.match(await t.page.$eval('#fallback', (e) => e.textContent),
                     /^This browser's private storage has room for 0 MiB.* Choose a new name in the Save dialog/);
        assert.equal((await decrypt(t.page, 'wrong')).caption, 'Incorrect Password');
        assert.deepEqual(await dialog.calls(), [], 'asked for a wrong password');
        assert.equal((await decrypt(t.page, text(entry.password))).state, 'done');
        const [pick, ...rest] = await dialog.calls();
        assert.match(pick, /^pick at \d+%$/);
        assert.deepEqual(rest, ['createWritable', 'write', 'close']);
        assert.equal(await savedSha256(t.page), entry.expected.sha256);
        assert.deepEqual(await privateFiles(t.page), []);
        assert.equal(t.done.size, 0, 'no download beside the chosen file');
        await t.close();
      });

      await check('no private room: Cancel is disabled while the verified result is put in place', async () => {
        const entry = manifest.entries.find((e) => e.name === checked);
        const t = await openPage(browser, base, path.join(work, 'downloads-held'));
        const dialog = await stubSaveDialog(t.page, prior, { hold: true });
        await noPrivateRoom(t.page);
        await choose(t.page, path.join(fixtures, entry.name));
        await startDecrypt(t.page, text(entry.password));
        while (!(await dialog.closing())) await new Promise((resolve) => setTimeout(resolve, 20));
        const cancel = await t.page.$eval('#cancel', (e) => ({ shown: !e.hidden, disabled: e.disabled }));
        assert.deepEqual(cancel, { shown: true, disabled: true });
        await t.page.$eval('#cancel', (e) => e.click());
        await dialog.release();
        await t.page.waitForFunction(() => ['done', 'failed', 'cancelled'].includes(document.body.dataset.state));
        const after = await t.page.evaluate(() => ({
          state: document.body.dataset.state, focus: document.activeElement && document.activeElement.id,
        }));
        assert.deepEqual(after, { state: 'done', focus: 'result' });
        assert.deepEqual((await dialog.calls()).slice(-1), ['close']);
        assert.equal(await savedSha256(t.page), entry.expected.sha256);
        await t.close();
      });

      await check('Save dialog: the name picked there is warned about when it runs something', async () => {
        const entry = manifest.entries.find((e) => e.name === checked);
        for (const [picked, warned] of [['evil.HTA', true], ['invoice.lnk', true], ['run.jse. ', true],
                                        ['Budget.XLSM', true], ['notes.txt', false]]) {
          await stubSaveDialog(s.page, prior, { picked });
          await choose(s.page, path.join(fixtures, entry.name));
          assert.equal((await decrypt(s.page, text(entry.password))).state, 'done');
          await s.page.evaluate(() => { document.body.dataset.state = ''; });
          await save(s.page);
          await s.page.waitForFunction(() => document.body.dataset.state === 'saved');
          assert.equal(await shown(s.page, 'warning'), warned, picked);
          if (warned) {
            assert.match(await s.page.$eval('#warning', (e) => e.textContent), /run a program/);
          }
        }
      });

      await check('private copies: given up for a new file, removed at the next visit when their tab closed', async () => {
        const entry = manifest.entries.find((e) => e.name === checked);
        await choose(s.page, path.join(fixtures, entry.name));
        assert.equal((await decrypt(s.page, text(entry.password))).state, 'done');
        assert.equal((await privateFiles(s.page)).length, 1);
        await choose(s.page, path.join(fixtures, entry.name));
        assert.deepEqual(await privateFiles(s.page), [], 'kept past a new file');
        // A tab closed with its result unsaved; another one open with its own.
        const other = await openPage(browser, base, path.join(work, 'downloads-5'));
        const closed = await openPage(browser, base, path.join(work, 'downloads-6'));
        // Named by the open tab's result alone: the folder lists its names in no set order.
        let own;
        for (const p of [other.page, closed.page]) {
          await p.bringToFront();  // a background tab runs no animation frames to poll on
          await choose(p, path.join(fixtures, entry.name));
          assert.equal((await decrypt(p, text(entry.password))).state, 'done');
          if (!own) [own] = await privateFiles(p);
        }
        await other.page.bringToFront();
        assert.equal((await privateFiles(other.page)).length, 2);
        await closed.close();
        const next = await openPage(browser, base, path.join(work, 'downloads-7'));
        assert.deepEqual(await privateFiles(next.page), [own], 'only the open tab\'s copy stays');
        await next.close();
        await other.close();
        await s.page.bringToFront();
      });
      await check('Save dialog: no download beside the chosen file', async () => {
        assert.equal(s.done.size, 0);
        assertOnlyOwnFiles(s.requests, base);
      });
      await s.close();
      server.close();
    }

    // The big result on the download path, from a zlib bomb, held in the private file system
    // (served from 127.0.0.1) and downloaded from there.
    const bombFile = bomb();
    const bombServer = await serve(site);
    const bombUrl = `http://127.0.0.1:${bombServer.address().port}/`;
    await check('the site\'s data cleared mid-run: the run ends, and the result is saved whole', async () => {
      const downloadsS = path.join(work, 'downloads-cleared');
      const s = await openPage(browser, bombUrl, downloadsS);
      await s.page.evaluate(() => { delete window.showSaveFilePicker; });
      await siteDataClearedMidRun(browser, s.page, bombUrl, bombFile, async (page) => {
        await save(page);
        const d = await downloadEnded(s.done);
        assert.ok(d.completed, 'the download failed');
        return path.join(downloadsS, fs.readdirSync(downloadsS)[0]);
      });
      await s.close();
    });

    await check('Cancel: the bar and its words, a growth question, the run stopped, nothing kept', async () => {
      const downloadsC = path.join(work, 'downloads-cancel');
      const s = await openPage(browser, bombUrl, downloadsC);
      await s.page.evaluate(() => { delete window.showSaveFilePicker; });
      await choose(s.page, bombFile);
      await startDecrypt(s.page, 'bomb');
      // Past 100 times its package, the run asks before going on.
      await s.page.waitForFunction(() => !document.getElementById('question').hidden);
      const asked = await progressOf(s.page);
      assert.equal(asked.focus, 'go-on');
      assert.match(asked.label, /^Decrypting\.\.\. \d+%$/);
      assert.equal(await s.page.$eval('#progress', (e) => e.labels[0].id), 'progress-label');
      await s.page.screenshot({ path: path.join(site, 'screenshots', 'page-busy.png') });
      await s.page.click('#go-on');
      await s.page.waitForFunction((v) => document.getElementById('progress').value > v, {},
                                   asked.value);
      assert.equal((await progressOf(s.page)).focus, 'cancel');
      await s.page.click('#cancel');
      await s.page.waitForFunction(() => document.body.dataset.state === 'cancelled');
      const after = await progressOf(s.page);
      assert.equal(after.focus, 'decrypt');
      assert.ok(after.value < 100, `stopped at ${after.value}%`);
      assert.ok(!(await shown(s.page, 'result')) && !(await shown(s.page, 'progress-row')));
      assert.equal(s.done.size, 0);
      assert.deepEqual(await privateFiles(s.page), []);
      await s.close();
    });

    await check(`a ${BOMB_MIB} MiB result to download: the whole file or a plain error, the page answering`, async () => {
      const downloadsB = path.join(work, 'downloads-big');
      const s = await openPage(browser, bombUrl, downloadsB);
      await s.page.evaluate(() => { delete window.showSaveFilePicker; });
      await choose(s.page, bombFile);
      await startDecrypt(s.page, 'bomb');
      await s.page.waitForFunction(() => !document.getElementById('question').hidden, { timeout: 120000 });
      await s.page.click('#go-on');
      await s.page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state),
                                   { timeout: 300000 });
      const r = await s.page.evaluate(() => ({
        state: document.body.dataset.state, gap: window.longestGap,
        caption: document.getElementById('error-caption').textContent,
        text: document.getElementById('error-text').textContent,
      }));
      // A figure, not a check: on a busy machine any task may outlast a frame.
      console.log(`     longest gap between frames: ${r.gap.toFixed(0)} ms; ${r.state}`);
      if (r.state === 'failed') {
        assert.equal(r.caption, 'Too large for this browser');
        assert.match(r.text, /browser that asks where to save.*command-line tool/s);
        assert.ok(!(await shown(s.page, 'result')));
        return;
      }
      await save(s.page);
      const d = await downloadEnded(s.done, 120000);
      assert.ok(d && d.completed, 'the offered file never arrived whole');
      const [file] = fs.readdirSync(downloadsB).map((f) => path.join(downloadsB, f));
      assert.equal(fs.statSync(file).size, BOMB_MIB << 20);
      assert.equal(await fileSha256(file), zerosSha256(BOMB_MIB));
      fs.rmSync(file);
      await s.close();
    });
    bombServer.close();

    await check('a file chosen while the page loads is opened once it is ready', async () => {
      const server = await serve(site, { late: 'kestrane.js' });
      const s = await browser.newPage();
      s.goto(`http://127.0.0.1:${server.address().port}/`).catch(() => {});
      await s.waitForFunction(() => document.body && document.body.dataset.ready === 'false');
      assert.ok(await s.$eval('#file', (e) => e.disabled));
      assert.equal(await s.$eval('#loading', (e) => (e.hidden ? '' : e.textContent)), 'Loading...');
      const entry = manifest.entries.find((e) => e.name === 'pkg-email.exe');
      await drop(s, entry.name, fs.readFileSync(path.join(fixtures, entry.name)));
      await s.waitForFunction(() => document.body.dataset.state === 'opened');
      assert.equal((await header(s)).name, text(entry.package.subject.text));
      await s.close();
      server.close();
    });

    await check('the page says so when its core never loads', async () => {
      const server = await serve(site, { missing: 'kestrane.js' });
      const s = await browser.newPage();
      await s.goto(`http://127.0.0.1:${server.address().port}/`);
      await s.waitForFunction(() => document.body.dataset.state === 'failed');
      assert.match(await s.$eval('#error-caption', (e) => e.textContent), /could not start/);
      assert.ok(await s.$eval('#file', (e) => e.disabled));
      await s.close();
      server.close();
    });

    await check('the page says plainly why it cannot start its workers', async () => {
      const cases = [
        { what: 'no workers', text: /^This browser does not run the page's background workers/,
          beforeLoad: () => { delete window.Worker; } },
        { what: 'a worker that throws', text: /^The page's background worker stopped while starting \(not here\)/,
          beforeLoad: () => { window.Worker = function () { throw new Error('not here'); }; } },
        { what: 'a host forbidding workers from blob:', csp: "worker-src 'self'",
          text: /forbids the background worker it needs \(its Content-Security-Policy/ },
      ];
      for (const c of cases) {
        const server = await serve(site, { csp: c.csp });
        const s = await browser.newPage();
        if (c.beforeLoad) await s.evaluateOnNewDocument(c.beforeLoad);
        await s.goto(`http://127.0.0.1:${server.address().port}/`);
        await s.waitForFunction(() => document.body.dataset.state === 'failed');
        const said = await s.evaluate(() => ({
          caption: document.getElementById('error-caption').textContent,
          text: document.getElementById('error-text').textContent,
          loading: !document.getElementById('loading').hidden,
        }));
        assert.equal(said.caption, 'The page could not start', c.what);
        assert.match(said.text, c.text, c.what);
        assert.ok(!said.loading, `${c.what}: still loading`);
        assert.ok(await s.$eval('#file', (e) => e.disabled));
        await s.close();
        server.close();
      }
    });

    // From a static host.
    await check('served over HTTP, only the page\'s own files are asked for', async () => {
      const server = await serve(site);
      const base = `http://127.0.0.1:${server.address().port}/`;
      const downloads3 = path.join(work, 'downloads-3');
      const s = await openPage(browser, base, downloads3);
      await s.page.evaluate(() => { delete window.showSaveFilePicker; });
      const entry = manifest.entries.find((e) => e.name === 'pkg-email.exe');
      await choose(s.page, path.join(fixtures, entry.name));
      const r = await decrypt(s.page, text(entry.password));
      assert.equal(r.state, 'done');
      await save(s.page);
      const d = await downloaded(s, downloads3, 1);
      assert.equal(sha256(d.bytes), entry.expected.sha256);
      // The worker runs under the page's policy too.
      const worker = await coreWorker(s.page);
      const fetched = await worker.evaluate(
          (url) => fetch(url).then(() => 'fetched', () => 'refused'), base + 'index.html');
      assert.equal(fetched, 'refused');
      assertOnlyOwnFiles(s.requests, base);
      await s.close();
      server.close();
    });
    await browser.close();
    await realDialogChecks(work, bombFile);
    await chromiumProfileChecks(work);
    await firefoxChecks(work, bombFile);
    await webkitChecks(work, bombFile);
  } finally {
    await browser.close().catch(() => {});
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`${passes} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
})().catch((e) => { console.error(e); process.exit(1); });
