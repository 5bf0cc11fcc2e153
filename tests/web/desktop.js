// The browser's own Open and Save dialogs, answered from the keyboard as a person would: an X
// server of the test's own (Xvfb), Chromium shown on it, keys sent with xdotool.
'use strict';
const { spawn, execFileSync } = require('node:child_process');

// An X server on a free display; resolves to { display, stop }.
function startX() {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let said = '';
    x.on('error', reject);
    x.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it was ready`)));
    x.stdio[3].on('data', (b) => {
      said += b;
      if (!said.includes('\n')) return;
      x.removeAllListeners('exit');
      resolve({ display: `:${said.trim()}`, stop: () => x.kill() });
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Keys and window look-ups on DISPLAY.
function desktop(display) {
  const env = { ...process.env, DISPLAY: display };
  const xdotool = (...args) => {
    try {
      return execFileSync('xdotool', args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    } catch {
      return '';  // no window matched
    }
  };
  // The shown windows: id -> name. The browser's own end in "Chromium"; the name field's list of
  // completions is named "chromium"; anything else is a dialog.
  const windows = () => new Map(xdotool('search', '--onlyvisible', '--name', '.').split('\n')
    .filter(Boolean).map((id) => [id, xdotool('getwindowname', id)]));
  const dialogs = () => [...windows()].filter(([, name]) => !/Chromium$/.test(name) && name !== 'chromium');
  const completing = () => [...windows().values()].includes('chromium');
  async function until(condition, what, timeout = 20000) {
    for (const start = Date.now(); Date.now() - start < timeout; await sleep(50)) {
      const value = condition();
      if (value) return value;
    }
    throw new Error(`no ${what} after ${timeout} ms`);
  }
  return {
    env,
    dialogs,
    // Waits for a dialog, types PATH into its name field and presses KEY: the accept button's
    // access key (Enter in the name field accepts nothing in this dialog), or Escape. Resolves
    // once the dialog is gone.
    async answer(path, key) {
      const [[id]] = await until(() => { const d = dialogs(); return d.length ? d : null; }, 'dialog');
      xdotool('windowfocus', '--sync', id);
      xdotool('key', 'ctrl+a');
      xdotool('type', '--delay', '5', path);
      // A list of completions, shown for a name that exists, takes the next key: Enter closes
      // it, and the accept key is pressed again while the dialog stays.
      for (let tries = 0; tries < 10 && dialogs().length; tries++) {
        xdotool('key', completing() ? 'Return' : key);
        await until(() => !dialogs().length || completing(), 'dialog closed', 1000).catch(() => {});
      }
      await until(() => !dialogs().length, 'dialog closed');
    },
  };
}

module.exports = { startX, desktop };
