// The page's decoding, side by side with the decryption: the decoder worker's role (it takes
// the decrypted blocks from the core worker and sends the decoded bytes back) and the core
// worker's side of one run's decoding, with the bar that follows both.
// Blocks (of 1 MiB: app/web/blocks.h) the decoder may have waiting before
// the core waits for it, and decoded blocks it may send before the core has passed them on:
// memory stays flat, even for a zlib bomb.
const DECODE_AHEAD = 2;
const DECODED_CREDIT = 8;

// The blocks travel in buffers that go back and forth between the workers, each side keeping
// those returned to it: a new buffer costs the browser far more than copying a block into an
// old one.
const BLOCK = 1 << 20;
class Buffers {
  constructor() { this.free = []; }
  // BYTES copied into a buffer of the pool: a view of it, the whole buffer to transfer.
  fill(bytes) {
    const buffer = bytes.length <= BLOCK && this.free.pop() || new ArrayBuffer(Math.max(bytes.length, BLOCK));
    const view = new Uint8Array(buffer, 0, bytes.length);
    view.set(bytes);
    return view;
  }
  // A buffer given back; nothing when none came.
  take(buffer) { if (buffer && buffer.byteLength === BLOCK) this.free.push(buffer); }
}

// The decoder: takes decrypted blocks from the core worker and sends the decoded bytes back,
// each run numbered so that a message of an abandoned run is told apart.
const decoderRole = () => {
  let port = null;  // the channel to the core worker
  let core = null;
  let run = 0;
  let abandonedUpTo = 0;  // an abandon may come before its run's begin
  let credit = 0;
  let stopped = true;
  const buffers = new Buffers();
  let wake = null;
  const poke = () => { if (wake) wake(); wake = null; };
  // What app/web/decoder.cpp calls: one decoded block, the LENGTH bytes at PTR in the module's
  // memory, sent once the core has room for it.
  const kwDecoder = {
    async emit(ptr, length, consumed) {
      while (!stopped && credit === 0) await new Promise((resolve) => { wake = resolve; });
      if (stopped) return false;
      credit--;
      const block = buffers.fill(core.HEAPU8.subarray(ptr, ptr + length));
      port.post({ type: 'output', run, bytes: block, consumed }, [block.buffer]);
      return true;
    },
  };
  const call = (name, args) => core.ccall(name, 'number', args.map(() => 'number'), args,
                                          { async: true });
  const work = {
    begin(data) {
      run = data.run;
      credit = DECODED_CREDIT;
      stopped = run <= abandonedUpTo;
      core.ccall('kw_decoder_begin', null, [], []);
    },
    async input({ bytes }) {
      if (stopped) return;
      const at = core.ccall('kw_decoder_buffer', 'number', ['number'], [bytes.length]);
      core.HEAPU8.set(bytes, at);
      if ((await call('kw_decoder_write', [bytes.length])) !== 0 && !stopped) {
        stopped = true;
        port.post({ type: 'decode-failed', run });
      }
      // The block's buffer goes back with the word that it was decoded.
      port.post({ type: 'taken', run, buffer: bytes.buffer }, [bytes.buffer]);
    },
    async finish() {
      if (stopped) return;
      const code = await call('kw_decoder_finish', []);
      stopped = true;
      port.post({ type: 'decoded', run, code });
    },
  };
  let queue = Promise.resolve();
  let ready = false;
  const fromCore = {
    // These two act at once; the rest waits its turn.
    credit(data) {
      buffers.take(data.buffer);
      if (data.run === run) credit++;
      poke();
    },
    abandon(data) {
      abandonedUpTo = Math.max(abandonedUpTo, data.run);
      if (data.run === run) stopped = true;
      poke();
    },
  };
  for (const kind of ['begin', 'input', 'finish']) {
    fromCore[kind] = (data) => { queue = queue.then(() => work[kind](data)); };
  }
  KestraneMessages.exchange(self, {
    port(data) {
      port = KestraneMessages.exchange(data.port, fromCore);
      if (ready) port.post({ type: 'decoder-ready' });
    },
  });
  loadModule({ kwDecoder }).then((module) => {
    core = module;
    ready = true;
    if (port) port.post({ type: 'decoder-ready' });
  }, () => {});  // the core worker decodes by itself
};

// The bar moves at most every PROGRESS_MS, and always to its end: each message costs the
// worker about a millisecond on a busy machine. While the decoder works beside the engine, the
// engine's share counts only as far as the decoder has come with what it was sent (a few
// compressed bytes may take long to inflate); the bar never goes back.
const PROGRESS_MS = 50;
class Progress {
  constructor(post) { this.post = post; this.reset(); }
  reset() { this.engine = 0; this.last = -1; this.lastPost = 0; }
  report(engineValue, decoding) {
    this.engine = engineValue;
    let value = engineValue;
    if (decoding && decoding.code === null) {
      value = decoding.sentBytes ? Math.floor(value * decoding.consumed / decoding.sentBytes) : 0;
    }
    if (value <= this.last) return;
    this.last = value;
    const now = performance.now();
    if (value < 100 && now - this.lastPost < PROGRESS_MS) return;
    this.lastPost = now;
    this.post({ type: 'progress', value });
  }
}

// One run's decoding in the decoder worker: the decrypted blocks go there, the decoded ones come
// back and go on to the result's holder, in order. Numbered runs keep an abandoned run's late
// messages out.
let decodingRuns = 0;
class Decoding {
  constructor(port, target, run, progress) {
    Object.assign(this, { port, target, runState: run, progress });
    this.run = ++decodingRuns;
    this.sentAt = [];  // the bytes sent, after each block
    this.sentBytes = 0;
    this.taken = 0;  // blocks
    this.consumed = 0;  // of sentBytes, by the decoder's count
    this.total = 0;  // bytes handed to the target
    this.code = null;
    this.failed = false;
    this.stopped = false;
    this.chain = Promise.resolve();
    this.wake = null;
    port.post({ type: 'begin', run: this.run });
  }
  poke() { if (this.wake) this.wake(); this.wake = null; }
  halted() { return this.failed || this.stopped || this.runState.stop; }
  until(done) {
    const loop = async () => {
      while (!done() && !this.halted()) await new Promise((resolve) => { this.wake = resolve; });
    };
    return loop();
  }
  // -1 failed, -2 stopped, else the bytes handed on so far.
  verdict(value) { return this.failed ? -1 : this.stopped || this.runState.stop ? -2 : value; }
  receive(m) {
    this.chain = this.chain.then(() => this.handle(m)).catch(() => this.fail())
      .then(() => this.poke());
  }
  async handle(m) {
    if (m.type === 'taken') {
      Decoding.buffers.take(m.buffer);
      this.taken++;
      this.consumed = this.sentAt[this.taken - 1];
    } else if (m.type === 'decoded') this.code = m.code;
    else if (m.type === 'decode-failed') this.fail();
    if (m.type !== 'output' || this.failed || this.stopped) return;
    this.consumed = Math.max(this.consumed, m.consumed);
    this.progress.report(this.progress.engine, this);
    this.total += m.bytes.length;
    if (!(await this.target.append(m.bytes))) {
      this.fail();
      return;
    }
    // A result past its limit asks here, while the decoder waits for room.
    if (!(await this.runState.mayGrow(this.total))) {
      this.abandon();
      return;
    }
    // The block's buffer goes back unless its holder kept it.
    const { buffer } = m.bytes;
    const back = !this.target.keeps && buffer.byteLength ? [buffer] : [];
    this.port.post({ type: 'credit', run: this.run, buffer: back[0] }, back);
  }
  fail() {
    this.failed = true;
    this.poke();
  }
  // BYTES may be a view of the module's memory: they are copied before anything waits.
  async write(bytes) {
    if (this.halted()) return this.verdict(0);
    this.sentBytes += bytes.length;
    this.sentAt.push(this.sentBytes);
    const block = Decoding.buffers.fill(bytes);
    this.port.post({ type: 'input', run: this.run, bytes: block }, [block.buffer]);
    await this.until(() => this.sentAt.length - this.taken <= DECODE_AHEAD);
    return this.verdict(this.total);
  }
  async finish() {
    if (!this.halted()) {
      this.port.post({ type: 'finish', run: this.run });
      await this.until(() => this.code !== null);
    }
    if (this.code !== null && this.code < 0) this.failed = true;
    return this.verdict(this.code);
  }
  abandon() {
    if (!this.stopped) this.port.post({ type: 'abandon', run: this.run });
    this.stopped = true;
    this.poke();
    return this.total;
  }
}
Decoding.buffers = new Buffers();  // the decrypted blocks', shared by the runs

