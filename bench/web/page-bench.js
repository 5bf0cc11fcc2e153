// Decrypts one package in the page in headless Chromium and prints the time from Decrypt to the
// finished result, the page's peak memory and the longest gap between animation frames (how long
// the page did not answer). Not a test.
// Usage: node page-bench.js SITE_DIR PACKAGE PASSWORD_FILE [picker|download]
//   picker    the result goes to a file the (stubbed) Save dialog gives, written as produced
//   download  the result is collected in the page and downloaded (browsers without that dialog)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { launch, openPage, downloadEnded, watchFrames } = require('../../tests/web/browser.js');

const [site, pkg, passwordFile, mode = 'picker'] = process.argv.slice(2);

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
  const browser = await launch(work);
  try {
    const { page, done } = await openPage(browser, pathToFileURL(path.join(site, 'index.html')).href,
                                          path.join(work, 'downloads'));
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
    }, mode === 'picker');
    await (await page.$('#file')).uploadFile(pkg);
    await page.waitForFunction(() => document.body.dataset.state === 'opened');
    await page.type('#password', fs.readFileSync(passwordFile, 'latin1'));
    const before = Math.max(...rendererPeaks(browser.process().pid));
    await watchFrames(page);
    const start = process.hrtime.bigint();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state),
                               { timeout: 0, polling: 20 });
    if (mode === 'download') {
      await page.click('#save');  // the person presses Save
      if ((await downloadEnded(done)).failed) throw new Error('the download failed');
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
    const peak = Math.max(...rendererPeaks(browser.process().pid));
    console.log(`${seconds.toFixed(3)} ${peak} ${r.memory} ${before} ${Math.round(r.gap)} ${r.size}`);
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
