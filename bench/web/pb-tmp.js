// Decrypts one package in the page in headless Chromium and prints the time from Decrypt to the
// finished result, the page's peak memory and the longest gap between animation frames (how long
// the page did not answer). Not a test.
// Usage: node page-bench.js SITE_DIR PACKAGE PASSWORD_FILE [picker|download] [chromium|firefox]
//   picker    the result goes to a file the (stubbed) Save dialog gives
//   download  the result is downloaded, timed until the whole file is on disk
// The page is served from 127.0.0.1, where the result is held in the origin's private file
// system until verified, as on a real host.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { launch, openPage, downloadEnded, watchFrames, launchFirefox, openFirefoxPage,
        downloadedFile } = require('../../tests/web/browser.js');

const [site, pkg, passwordFile, mode = 'picker', engine = 'chromium'] = process.argv.slice(2);

function serve(dir) {
  const types = { html: 'text/html', js: 'text/javascript', css: 'text/css' };
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname.slice(1) || 'index.html';
    if (!['index.html', 'page.js', 'page.css', 'kestrane.js'].includes(name)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': types[name.split('.').pop()] });
    res.end(fs.readFileSync(path.join(dir, name)));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Peak resident memory (VmHWM) of each renderer process of this browser, in KiB.
function rendererPeaks(browserPid) {
  const parent = new Map();
  const renderers = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      parent.set(Number(pid), Number(/PPid:\s+(\d+)/.exec(status)[1]));
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const hwm = /VmHWM:\s+(\d+)/.exec(status);
      if (cmd.includes('--type=renderer') && hwm) renderers.push([Number(pid), Number(hwm[1])]);
    } catch { /* gone */ }
  }
  const ours = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) || 0) if (p === browserPid) return true;
    return false;
  };
  return renderers.filter(([pid]) => ours(pid)).map(([, kib]) => kib);
}

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrane-web-bench-'));
  const downloads = path.join(work, 'downloads');
  const firefox = engine === 'firefox';
  const server = await serve(site);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = firefox ? await launchFirefox(work, downloads) : await launch(work);
  try {
    const { page, done } = firefox ? await openFirefoxPage(browser, url)
      : await openPage(browser, url, downloads);
    await page.evaluate((useDialog) => {
      if (!useDialog) { delete window.showSaveFilePicker; return; }
      // Stands for a file on disk: counts what is written, keeps nothing.
      window.showSaveFilePicker = async ({ suggestedName }) => ({
        name: suggestedName,
        createWritable: async () => ({
          write: async (b) => { window.written = (window.written || 0) + b.length; },
          truncate: async () => { window.written = 0; },
          close: async () => {},
          abort: async () => {},
        }),
      });
    }, mode === 'picker' && !firefox);
    await (await page.$('#file')).uploadFile(pkg);
    await page.waitForFunction(() => document.body.dataset.state === 'opened');
    await page.type('#password', fs.readFileSync(passwordFile, 'latin1'));
    const peaks = () => (firefox ? [0] : rendererPeaks(browser.process().pid));
    const before = Math.max(...peaks());
    await watchFrames(page);
    const start = process.hrtime.bigint();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state),
                               { timeout: 0, polling: 20 });
    const tDone = Number(process.hrtime.bigint() - start) / 1e9; console.error("decrypted " + tDone.toFixed(3));
    const name = await page.$eval('#save', (e) => e.textContent);
    if (await page.evaluate(() => document.body.dataset.state === 'done')) {
      await page.evaluate(() => { document.body.dataset.state = 'pressed'; });
      await page.click('#save');  // the person presses Save
      if (mode === 'picker' && !firefox) {
        await page.waitForFunction(() => document.body.dataset.state === 'saved',
                                   { timeout: 0, polling: 20 });
      } else if (firefox) {
        if (!(await downloadedFile(downloads, name, 3600e3))) throw new Error('no download');
      } else if ((await downloadEnded(done)).failed) {
        throw new Error('the download failed');
      }
      await page.evaluate(() => { document.body.dataset.state = 'done'; });
    }
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const r = await page.evaluate(() => ({
      state: document.body.dataset.state,
      size: Number(document.getElementById('result').dataset.size),
      memory: Number(document.getElementById('result').dataset.memory),
      error: document.getElementById('error-text').textContent,
      gap: window.longestGap,
    }));
    if (r.state !== 'done') throw new Error(`decryption failed: ${r.error}`);
    const peak = Math.max(...peaks());
    console.log(`${seconds.toFixed(3)} ${peak} ${r.memory} ${before} ${Math.round(r.gap)} ${r.size}`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
