// Debian's headless Chromium and Firefox ESR through puppeteer-core, set up one way for the page
// test and the page benchmark, so that the figures come from the browsers the test checks.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

// The browser, its profile in WORK/PROFILE (the caller removes WORK after browser.close());
// shown on the X server DISPLAY where one is given, with its own dialogs, else headless.
function launch(work, { display, profile = 'profile' } = {}) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: !display,
    protocolTimeout: 900000,
    ...(display ? { env: { ...process.env, DISPLAY: display } } : {}),
    args: [...(display ? [] : ['--headless']), '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run',
           `--user-data-dir=${path.join(work, profile)}`],
  });
}

// URL in a new page, once the page says it is ready: every request recorded, downloads saved
// into DOWNLOADS under their ids (done: id -> { name, completed, failed }). Pages share the
// browser's own profile, as a person's browser does, and with it the download folder: the last
// page opened sets it. ownContext: a private context of the page's own instead, whose downloads
// go to its own folder (the page benchmark ran about a quarter slower in one, so its figures
// would not be a person's). close() ends the
// page and its context. beforeLoad: a function run in the page before any of its scripts.
async function openPage(browser, url, downloads, { beforeLoad, ownContext = false } = {}) {
  const context = ownContext ? await browser.createBrowserContext() : null;
  const page = await (context || browser).newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true,
    ...(context ? { browserContextId: context.id } : {}),
  });
  const done = new Map();
  cdp.on('Browser.downloadWillBegin', (e) => done.set(e.guid, { name: e.suggestedFilename }));
  cdp.on('Browser.downloadProgress', (e) => {
    if (e.state === 'completed') done.get(e.guid).completed = true;
    if (e.state === 'canceled') done.get(e.guid).failed = true;
  });
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  return { page, cdp, requests, done, close: () => (context || page).close() };
}

// The first of a session's downloads to end, completed or failed; null after TIMEOUT ms.
async function downloadEnded(done, timeout = Infinity) {
  for (const start = Date.now(); Date.now() - start < timeout;) {
    const d = [...done.values()].find((e) => e.completed || e.failed);
    if (d) return d;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return null;
}

// From now until the page's run ends (done, failed or cancelled): the longest gap between
// animation frames (window.longestGap), a figure of how long the page did not answer.
function watchFrames(page) {
  return page.evaluate(() => {
    window.longestGap = 0;
    let last = performance.now();
    const frame = (now) => {
      window.longestGap = Math.max(window.longestGap, now - last);
      last = now;
      if (!['done', 'failed', 'cancelled'].includes(document.body.dataset.state)) {
        requestAnimationFrame(frame);
      }
    };
    requestAnimationFrame(frame);
  });
}

// Debian's Firefox ESR through the same puppeteer-core, over WebDriver BiDi. Its downloads go
// straight to DOWNLOADS, unasked (it has no Save dialog for pages).
// profile: its folder in WORK; prefs: more of Firefox's settings.
function launchFirefox(work, downloads, { profile = 'firefox-profile', prefs = {} } = {}) {
  fs.mkdirSync(downloads, { recursive: true });
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: path.join(work, profile),
    // A wait for the page's condition is one call that lasts until it holds.
    protocolTimeout: 900000,
    extraPrefsFirefox: {
      'browser.download.folderList': 2,
      'browser.download.dir': downloads,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.alwaysOpenPanel': false,
      'browser.download.start_downloads_in_tmp_dir': false,
      ...prefs,
    },
  });
}

// URL in a new page of Firefox, once the page says it is ready.
async function openFirefoxPage(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  // A fresh profile on a busy machine may take a while to compile the module.
  await page.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 120000 });
  return { page, close: () => page.close() };
}

// The file NAME in DOWNLOADS once the browser has finished it: Firefox writes NAME.part until
// then, WebKit writes NAME itself, so SIZE (when given) must be there too; null after TIMEOUT ms.
async function downloadedFile(downloads, name, timeout = 120000, size = null) {
  const file = path.join(downloads, name);
  for (const start = Date.now(); Date.now() - start < timeout;) {
    const files = fs.readdirSync(downloads);
    if (files.includes(name) && !files.some((f) => f.endsWith('.part')) &&
        (size === null || fs.statSync(file).size === size)) {
      return file;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return null;
}

module.exports = { launch, openPage, downloadEnded, watchFrames, launchFirefox,
                   openFirefoxPage, downloadedFile };
