// Decrypts one package in the page and prints the time from Decrypt to the whole result in a
// file on disk, the browser's peak memory and the longest gap between animation frames (how long
// the page did not answer). Not a test.
// Usage: node page-bench.js SITE_DIR PACKAGE PASSWORD_FILE [picker|download] [chromium|firefox|webkit]
//   picker    Chromium shown on an X server of its own; Save asks its real Save dialog, answered
//             from the keyboard, for a new file; the time the dialog is open is not counted
//   download  the result is downloaded, timed until the whole file is on disk
// Prints: seconds to disk, seconds to the verified result, the renderer's and the browser
// process's peak resident KiB, the module's memory, the renderer's KiB before Decrypt, the
// longest gap between frames in ms, the result's size.
// The page is served from 127.0.0.1, where the result is held in the origin's private file
// system until verified, as on a real host. As the tool flushes its result, so the time to disk
// includes a flush of the file system the browser wrote to (sync -f).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { launch, openPage, downloadEnded, watchFrames, launchFirefox, openFirefoxPage,
        downloadedFile } = require('../../tests/web/browser.js');
const { startX, desktop } = require('../../tests/web/desktop.js');
const { launchWebKit } = require('../../tests/web/webkit.js');
const { execFileSync } = require('node:child_process');

const [site, pkg, passwordFile, mode = 'picker', engine = 'chromium'] = process.argv.slice(2);

// Seconds to flush the file system that holds dir: what the browser wrote there on the disk.
function flush(dir) {
  const start = process.hrtime.bigint();
  execFileSync('sync', ['-f', dir]);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function serve(dir) {
  const types = { html: 'text/html', js: 'text/javascript', css: 'text/css' };
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname.slice(1) || 'index.html';
    if (!['index.html', 'page.js', 'page.css', 'kestrane.js', 'download.js'].includes(name)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': types[name.split('.').pop()] });
    res.end(fs.readFileSync(path.join(dir, name)));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Peak resident memory (VmHWM) in KiB of this browser's processes: { renderer (the largest of
// the processes running pages: Chromium's renderers, Firefox's content processes), browser (its
// own process) }.
function peaks(browserPid) {
  const parent = new Map();
  const renderers = [];
  let browser = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      parent.set(Number(pid), Number(/PPid:\s+(\d+)/.exec(status)[1]));
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const hwm = Number((/VmHWM:\s+(\d+)/.exec(status) || [0, 0])[1]);
      if (Number(pid) === browserPid) browser = hwm;
      if (/--type=renderer|-contentproc/.test(cmd)) renderers.push([Number(pid), hwm]);
    } catch { /* gone */ }
  }
  const ours = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) || 0) if (p === browserPid) return true;
    return false;
  };
  return { renderer: Math.max(0, ...renderers.filter(([pid]) => ours(pid)).map(([, kib]) => kib)),
           browser };
}

// WebKitGTK's MiniBrowser over WebDriver: its download, timed from Decrypt until the whole file
// is on disk. Prints the same fields, with the memory figures it cannot see as 0.
async function webkit(work, url) {
  const x = await startX();
  const downloads = path.join(work, 'downloads');
  const wk = await launchWebKit(work, x.display, downloads);
  try {
    await wk.goto(url);
    await wk.waitFor(() => document.body.dataset.ready === 'true');
    await wk.uploadFile('#file', pkg);
    await wk.waitFor(() => document.body.dataset.state === 'opened');
    await wk.type('#password', fs.readFileSync(passwordFile, 'latin1'));
    const start = process.hrtime.bigint();
    await wk.click('#decrypt');
    await wk.waitFor(() => ['done', 'failed'].includes(document.body.dataset.state), 3600e3);
    const verified = Number(process.hrtime.bigint() - start) / 1e9;
    const r = await wk.evaluate(() => ({ state: document.body.dataset.state,
      name: document.getElementById('save').textContent,
      size: Number(document.getElementById('result').dataset.size),
      error: document.getElementById('error-text').textContent }));
    if (!['done', 'saved'].includes(r.state)) throw new Error(`decryption failed: ${r.error}`);
    await wk.click('#save');
    const file = path.join(downloads, r.name);
    while (!fs.existsSync(file) || fs.statSync(file).size < r.size) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const seconds = Number(process.hrtime.bigint() - start) / 1e9 + flush(file);
    console.log(`${seconds.toFixed(3)} ${verified.toFixed(3)} 0 0 0 0 0 ${r.size}`);
  } finally {
    await wk.close();
    x.stop();
  }
}

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrane-web-bench-'));
  if (engine === 'webkit') {
    const server = await serve(site);
    try {
      await webkit(work, `http://127.0.0.1:${server.address().port}/`);
    } finally {
      server.close();
      fs.rmSync(work, { recursive: true, force: true });
    }
    return;
  }
  const downloads = path.join(work, 'downloads');
  const firefox = engine === 'firefox';
  const dialog = mode === 'picker' && !firefox;
  const x = dialog ? await startX() : null;
  const server = await serve(site);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = firefox ? await launchFirefox(work, downloads)
    : await launch(work, x ? { display: x.display } : {});
  try {
    const { page, done } = firefox ? await openFirefoxPage(browser, url)
      : await openPage(browser, url, downloads);
    if (!dialog) await page.evaluate(() => { delete window.showSaveFilePicker; });
    await (await page.$('#file')).uploadFile(pkg);
    await page.waitForFunction(() => document.body.dataset.state === 'opened');
    await page.type('#password', fs.readFileSync(passwordFile, 'latin1'));
    const memory = () => peaks(browser.process().pid);
    const before = memory().renderer;
    await watchFrames(page);
    const start = process.hrtime.bigint();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state),
                               { timeout: 0, polling: 20 });
    const verified = Number(process.hrtime.bigint() - start) / 1e9;
    let seconds = verified;
    const name = await page.$eval('#save', (e) => e.textContent);
    if (await page.evaluate(() => document.body.dataset.state === 'done')) {
      if (dialog) {
        // From the dialog's answer (the page's "saving") until the page says the file is saved:
        // the person's time in the dialog is theirs.
        const saving = await page.$eval('#result-caption', (e) => e.textContent);
        await page.evaluate(() => {
          window.savingAt = null;
          window.savedAt = null;
          const caption = document.getElementById('result-caption');
          new MutationObserver(() => {
            const s = document.body.dataset.state;
            if (s === 'saving' && window.savingAt === null) {
              window.savingAt = performance.now();
              window.savingText = caption.textContent;
            } else if (window.savingAt !== null && window.savedAt === null &&
                       caption.textContent !== window.savingText) {
              window.savedAt = performance.now();
            }
          }).observe(document.body, { attributes: true, attributeFilter: ['data-state'],
                                      subtree: true, childList: true, characterData: true });
        });
        await page.click('#save');
        await desktop(x.display).answer(path.join(work, name), 'alt+s');
        await page.waitForFunction(() => ['saved', 'done'].includes(document.body.dataset.state) &&
                                   window.savingAt !== null, { timeout: 0, polling: 20 });
        const saved = await page.evaluate(() => (document.body.dataset.state === 'saved'
          ? (window.savedAt - window.savingAt) / 1000 : null));
        if (saved === null) throw new Error(`saving failed (${saving})`);
        seconds += saved;
      } else {
        const size = await page.$eval('#result', (e) => Number(e.dataset.size));
        const pressed = process.hrtime.bigint();
        await page.click('#save');  // the person presses Save
        if (firefox) {
          if (!(await downloadedFile(downloads, name, 3600e3, size))) throw new Error('no download');
        } else if ((await downloadEnded(done)).failed) {
          throw new Error('the download failed');
        }
        seconds += Number(process.hrtime.bigint() - pressed) / 1e9;
        // A download from the private copy is told saved once the browser took its last bytes.
        await page.waitForFunction(() => document.body.dataset.state !== 'saving', { timeout: 0 });
      }
    }
    const r = await page.evaluate(() => ({
      state: document.body.dataset.state,
      size: Number(document.getElementById('result').dataset.size),
      memory: Number(document.getElementById('result').dataset.memory),
      error: document.getElementById('error-text').textContent,
      gap: window.longestGap,
    }));
    if (!['done', 'saved'].includes(r.state)) throw new Error(`decryption failed: ${r.error}`);
    seconds += flush(work);
    const written = dialog ? path.join(work, name) : firefox ? path.join(downloads, name) : null;
    if (written && fs.statSync(written).size !== r.size) throw new Error('the file on disk is short');
    const peak = memory();
    console.log(`${seconds.toFixed(3)} ${verified.toFixed(3)} ${peak.renderer} ${peak.browser} ` +
                `${r.memory} ${before} ${Math.round(r.gap)} ${r.size}`);
  } finally {
    await browser.close();
    server.close();
    if (x) x.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
