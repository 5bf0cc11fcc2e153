// WebKitGTK's MiniBrowser, driven over plain WebDriver by Debian's WebKitWebDriver, shown on an X
// server of the test's own: the engine of the browsers on a Mac and on a phone. Its downloads
// land unasked in its home folder, which is DOWNLOADS here.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const MINIBROWSER = () => process.env.MINIBROWSER ||
  ['x86_64-linux-gnu', 'aarch64-linux-gnu', 'i386-linux-gnu']
    .map((a) => `/usr/lib/${a}/webkit2gtk-4.1/MiniBrowser`).find((f) => fs.existsSync(f));

// A free port on 127.0.0.1.
const freePort = () => new Promise((resolve, reject) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  }).on('error', reject);
});

// The driver on DISPLAY, its browser's home in WORK; resolves to a session with the calls the
// page's tests use.
async function launchWebKit(work, display, downloads) {
  const port = await freePort();
  const home = path.join(work, 'webkit-home');
  fs.mkdirSync(downloads, { recursive: true });
  fs.mkdirSync(home, { recursive: true });
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: 'ignore',
    env: { ...process.env, DISPLAY: display, HOME: downloads,
           XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'),
           XDG_CACHE_HOME: path.join(home, 'cache') },
  });
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, url, body) => {
    const r = await fetch(base + url, { method, headers: { 'content-type': 'application/json' },
                                         body: body === undefined ? undefined : JSON.stringify(body) });
    const { value } = await r.json();
    if (!r.ok) throw new Error(`${value.error}: ${value.message}`);
    return value;
  };
  // The driver listens once it has started.
  let created = null;
  for (let tries = 0; !created; tries++) {
    try {
      created = await request('POST', '/session', { capabilities: { alwaysMatch: {
        'webkitgtk:browserOptions': { binary: MINIBROWSER(), args: ['--automation'] },
      } } });
    } catch (e) {
      if (tries > 200 || !/fetch failed|ECONNREFUSED/.test(String(e.cause || e))) throw e;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  const session = `/session/${created.sessionId}`;
  const call = (method, url, body) => request(method, session + url, body);
  const element = async (css) => Object.values(
      await call('POST', '/element', { using: 'css selector', value: css }))[0];
  const wk = {
    goto: (url) => call('POST', '/url', { url }),
    // FN's text run in the page with ARGS; its value (a promise's, once settled).
    evaluate: (fn, ...args) => call('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
               Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1)))
                 .then(done, (e) => done({ thrown: String(e) }));`,
      args,
    }),
    // Waits for FN to be true in the page, polling.
    async waitFor(fn, timeout = 120000, ...args) {
      for (const start = Date.now(); Date.now() - start < timeout;) {
        if (await wk.evaluate(fn, ...args)) return;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      throw new Error(`not true after ${timeout} ms: ${fn}`);
    },
    async uploadFile(css, file) {
      const id = await element(css);
      await call('POST', `/element/${id}/value`, { text: file, value: [...file] });
    },
    async click(css) { await call('POST', `/element/${await element(css)}/click`, {}); },
    async type(css, text) {
      const id = await element(css);
      await call('POST', `/element/${id}/clear`, {});
      if (text) await call('POST', `/element/${id}/value`, { text, value: [...text] });
    },
    async close() {
      await request('DELETE', session).catch(() => {});
      const exited = new Promise((resolve) => driver.on('exit', resolve));
      driver.kill();
      await exited;
    },
  };
  // A run's timeouts are the test's, not the driver's.
  await call('POST', '/timeouts', { script: 600000 });
  return wk;
}

module.exports = { launchWebKit };
