// Debian's headless Chromium through puppeteer-core, set up one way for the page test and the
// page benchmark, so that the figures come from the browser the test checks.
'use strict';
const path = require('node:path');
const puppeteer = require('puppeteer-core');

// The browser, its profile in WORK (the caller removes WORK after browser.close()).
function launch(work) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run',
           `--user-data-dir=${path.join(work, 'profile')}`],
  });
}

// URL in a new page, once the page says it is ready: every request recorded, downloads saved
// into DOWNLOADS under their ids (done: id -> { name, completed, failed }). Each page has a
// browser context of its own, so its downloads go to its own folder; close() ends both.
// beforeLoad: a function run in the page before any of its scripts.
async function openPage(browser, url, downloads, { beforeLoad } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName', downloadPath: downloads, browserContextId: context.id,
    eventsEnabled: true,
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
  return { page, cdp, requests, done, close: () => context.close() };
}

module.exports = { launch, openPage };
