// The messages between the page, its core worker and its decoder worker, written down once.
// embed.js puts this file twice into kestrane.js: at its top, for the page, and inside the
// function the workers are made from. Each kind has one meaning on every channel.
//
// channel  direction       kind            payload                     answered with
// main     page -> core    open            { file }                    the file's header or its refusal, and the private storage's room
// main     page -> core    decrypt         { password }                { answer, privateName | blob }
// main     page -> core    forget          -                           (done) the verified result given up
// main     page -> core    runsSomething   { name }                    the type that runs something, or ''
// main     page -> core    cancel          -                           no: the run stops at its next pause
// main     page -> core    decoder         { port }                    no: the channel to the decoder
// main     page -> core    decoder-lost    -                           no: the decoder stopped
// main     core -> page    started         { texts }                   no: the core is loaded
// main     core -> page    start-failed    { text }                    no: the core could not load
// main     core -> page    progress        { value }                   no: the bar, in %
// main     core -> page    publishing      -                           no: past stopping
// main     core -> page    choose          { name }                    where the result goes: { where: file|download|cancel|refused, name, text }
// main     core -> page    write           { bytes }                   true, or the browser's words for why the Save dialog's file refused it
// main     core -> page    truncate        -                           the same
// main     core -> page    close           -                           the same
// main     core -> page    abort           -                           the same; the Save dialog's file given up, never removed
// main     core -> page    grown           { size }                    true to go on decrypting
// main     both            reply           { id, value }               is the answer to the request of that id
// decoder  page -> decoder port            { port }                    no: the channel to the core
// decoder  decoder -> core decoder-ready   -                           no
// decoder  core -> decoder begin           { run }                     no: the later ones come with the same run
// decoder  core -> decoder input           { run, bytes }              taken (decode-failed first if it failed)
// decoder  core -> decoder finish          { run }                     decoded { run, code }
// decoder  core -> decoder credit          { run }                     no: room for one more output
// decoder  core -> decoder abandon         { run }                     no: nothing more of this run is sent
// decoder  decoder -> core output          { run, bytes, consumed }    no: decoded bytes, while there is credit
// decoder  decoder -> core taken           { run }                     no
// decoder  decoder -> core decode-failed   { run }                     no
// decoder  decoder -> core decoded         { run, code }               no
const KestraneMessages = (() => {
  // The kinds sent as requests, which a reply answers.
  const requests = new Set(['open', 'decrypt', 'forget', 'runsSomething', 'choose', 'write',
                            'truncate', 'close', 'abort', 'grown']);
  // Messages over PORT (a worker, a worker's own scope, a MessagePort), each handed to
  // handlers[kind]; a request's answer (what its handler returns) goes back as a reply.
  // post sends a message that is not answered, ask a request, resolved by its reply; failAll
  // rejects every request waiting, when the other side is gone.
  function exchange(port, handlers) {
    const waiting = new Map();
    let nextId = 1;
    const post = (message, transfer) => port.postMessage(message, transfer || []);
    port.onmessage = async ({ data }) => {
      if (data.type === 'reply') {
        const w = waiting.get(data.id);
        waiting.delete(data.id);
        if (w) w.resolve(data.value);
        return;
      }
      const value = await handlers[data.type](data);
      if (requests.has(data.type)) post({ type: 'reply', id: data.id, value });
    };
    return {
      post,
      ask: (message, transfer) => new Promise((resolve, reject) => {
        if (!requests.has(message.type)) throw new Error(`${message.type} is not answered`);
        const id = nextId++;
        waiting.set(id, { resolve, reject });
        post({ ...message, id }, transfer);
      }),
      failAll(error) {
        for (const { reject } of waiting.values()) reject(error);
        waiting.clear();
      },
    };
  }
  return { exchange };
})();
