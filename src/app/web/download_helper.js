// The page's download helper, a service worker at the page's own address: a download of the
// verified private result is served from here as a stream pulled from the core worker, which
// unseals it as it goes and so knows when the browser has taken the whole file; the private
// copy is then removed at once. It touches no other request, and fetches nothing.
'use strict';
const DOWNLOADS = 'kestrane-download/';
const waiting = new Map();  // download -> { name, size, core: the exchange with the core worker }

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

KestraneMessages.exchange(self, {
  // The page announces a download, with the channel to the core worker that serves its bytes.
  serve({ download, name, size, port }) {
    waiting.set(download, { name, size, core: KestraneMessages.exchange(port, {}) });
    return true;
  },
});

// A name in a Content-Disposition header, whatever its characters.
const disposition = (name) => `attachment; filename*=UTF-8''${encodeURIComponent(name)
  .replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)}`;

self.addEventListener('fetch', (e) => {
  const url = e.request.url;
  const prefix = self.registration.scope + DOWNLOADS;
  if (!url.startsWith(prefix)) return;
  const id = url.slice(prefix.length);
  const entry = waiting.get(id);
  waiting.delete(id);  // one download per announcement
  if (!entry) {
    e.respondWith(new Response('', { status: 404 }));
    return;
  }
  const body = new ReadableStream({
    async pull(controller) {
      const { bytes } = await entry.core.ask({ type: 'pull' });
      if (bytes.length) controller.enqueue(bytes);
      else controller.close();
    },
    cancel() { return entry.core.ask({ type: 'pull', stop: true }).catch(() => {}); },
  });
  e.respondWith(new Response(body, { headers: {
    'Content-Type': 'application/octet-stream',
    'Content-Length': String(entry.size),
    'Content-Disposition': disposition(entry.name),
    'X-Content-Type-Options': 'nosniff',
  } }));
});
