// The messages between the page, its core worker, its decoder worker and the download helper (a
// service worker), written down once as data: each kind, who sends it to whom, what it carries
// and whether a reply answers it. embed.js puts this file into kestrane.js twice: at its top, for
// the page, and inside the function the workers are made from; download.js carries it too.
// A kind not in the table is refused, and a handler that fails still answers, with an error, so
// that no side ever waits for a reply that will not come.
const KestraneMessages = (() => {
  // kind: [from, to, carries, what answers it (null: nothing)]
  const KINDS = {
    // The page and the core worker.
    open: ['page', 'core', '{ file }', 'the header or its refusal, the room for the result, what an earlier visit left'],
    decrypt: ['page', 'core', '{ password, private, canPick, canServe }', 'the ending, with { blob } to offer on the download path'],
    save: ['page', 'core', '{ where: file|download|refused, name, handle, text, port }', 'true once the result left, or the Save failure'],
    forget: ['page', 'core', '-', 'done: the held result given up and removed'],
    runsSomething: ['page', 'core', '{ name }', "the type that runs something, or ''"],
    cancel: ['page', 'core', '-', null],
    decoder: ['page', 'core', '{ port }', null],
    'decoder-lost': ['page', 'core', '-', null],
    started: ['core', 'page', '{ texts, swept }', null],
    'start-failed': ['core', 'page', '{ text }', null],
    progress: ['core', 'page', '{ value, saving }', null],
    publishing: ['core', 'page', '-', null],
    offer: ['core', 'page', '{ name, size }', null],
    'save-failed': ['core', 'page', '{ caption, text }', null],
    choose: ['core', 'page', '{ name }', '{ where: file|download|cancel|refused, name, handle, text }'],
    grown: ['core', 'page', '{ size }', 'true to go on decrypting'],
    // The core worker and the decoder worker, over a channel the page gives them.
    port: ['page', 'decoder', '{ port }', null],
    'decoder-ready': ['decoder', 'core', '-', null],
    begin: ['core', 'decoder', '{ run }', null],
    input: ['core', 'decoder', '{ run, bytes }', null],
    finish: ['core', 'decoder', '{ run }', null],
    credit: ['core', 'decoder', '{ run, buffer (the block\'s, given back) }', null],
    abandon: ['core', 'decoder', '{ run }', null],
    output: ['decoder', 'core', '{ run, bytes, consumed }', null],
    taken: ['decoder', 'core', '{ run, buffer (the block\'s, given back) }', null],
    'decode-failed': ['decoder', 'core', '{ run }', null],
    decoded: ['decoder', 'core', '{ run, code }', null],
    // The download helper and the core worker, over a channel the page gives them per download.
    serve: ['page', 'helper', '{ download, name, size, port }', 'true once the helper will serve it'],
    pull: ['helper', 'core', '-', '{ bytes } (empty at the end), or an error'],
    // Either way.
    reply: ['any', 'any', '{ id, value } or { id, error }', null],
  };
  const answered = (kind) => Boolean(KINDS[kind] && KINDS[kind][3]);
  const why = (e) => String(e && e.message || e);

  // Messages over PORT (a worker, a worker's own scope, a MessagePort, a service worker's
  // client), each handed to handlers[kind]; what a request's handler returns, or why it threw,
  // goes back as its reply. post sends a message that is not answered, ask a request, settled by
  // its reply; failAll rejects every request waiting, when the other side is gone.
  function exchange(port, handlers, send = (m, t) => port.postMessage(m, t || [])) {
    const waiting = new Map();
    let nextId = 1;
    const post = (message, transfer) => {
      if (!KINDS[message.type] || answered(message.type)) throw new Error(`${message.type} is no message`);
      send(message, transfer);
    };
    const receive = async ({ data, source }) => {
      if (data.type === 'reply') {
        const w = waiting.get(data.id);
        waiting.delete(data.id);
        if (w && 'error' in data) w.reject(new Error(data.error));
        else if (w) w.resolve(data.value);
        return;
      }
      const handler = KINDS[data.type] ? handlers[data.type] : null;
      // A service worker and its pages answer whoever sent the message.
      const back = source && source.postMessage ? (m, t) => source.postMessage(m, t || []) : send;
      const reply = answered(data.type) ? (r, t) => back({ type: 'reply', id: data.id, ...r }, t) : null;
      if (!handler) {
        if (reply) reply({ error: `${data.type} is not handled here` });
        return;
      }
      try {
        const value = await handler(data);
        // Bytes answered travel, not copied.
        const bytes = value && value.bytes;
        const whole = bytes instanceof Uint8Array && bytes.byteLength === bytes.buffer.byteLength;
        if (reply) reply({ value }, whole ? [bytes.buffer] : []);
      } catch (e) {
        if (reply) reply({ error: why(e) });
      }
    };
    port.onmessage = receive;
    return {
      post,
      receive,
      ask: (message, transfer) => new Promise((resolve, reject) => {
        if (!answered(message.type) || 'id' in message) throw new Error(`${message.type} is not answered`);
        const id = nextId++;
        waiting.set(id, { resolve, reject });
        send({ ...message, id }, transfer);
      }),
      failAll(error) {
        for (const { reject } of waiting.values()) reject(error);
        waiting.clear();
      },
    };
  }
  return { exchange, KINDS };
})();
