// One run of Decrypt in the core worker (worker.js): Cancel, the pauses in which the worker
// listens to the page, and the question asked of a result growing past 100 times its package.
// target: the name written to; refusal: why the result's destination refused it, { name, text }
// in the browser's words; private: the result is held in the private file system; held: its
// private file; offered: set while the verified private result waits for Save (saving.js).
const GROWTH = 100;
// How long the worker works without listening to the page (each pause costs about 2 ms on a
// busy machine).
const LISTEN_MS = 200;
class Run {
  constructor(ask, packageSize = 0, privateRoom = false) {
    Object.assign(this, { ask, stop: false, limit: Math.max(packageSize, 1) * GROWTH,
                          lastYield: performance.now(), target: '', refusal: null,
                          private: privateRoom, held: null, offered: null });
  }
  // A write's answer: true, or why it failed (kept as the refusal, the first one told).
  written(answer) {
    if (answer === true) return true;
    if (!this.refusal) this.refusal = { name: this.target, text: String(answer) };
    return false;
  }
  // Once a result passes its limit, the page asks whether to go on; false when the run stops.
  async mayGrow(size) {
    if (!this.stop && size > this.limit) {
      this.limit = Infinity;
      this.stop = !(await this.ask({ type: 'grown', size }));
    }
    return !this.stop;
  }
  // Asked after each progress report: true when the next report should wait for a pause.
  due(size) {
    return this.stop || size > this.limit || performance.now() - this.lastYield >= LISTEN_MS;
  }
  // Lets the worker hear Cancel, and asks about a result growing past its limit; true to stop.
  async pause(size) {
    await nextTask();
    this.lastYield = performance.now();
    return !(await this.mayGrow(size));
  }
}
// A task of its own, after the messages already waiting (setTimeout would wait 4 ms or more).
const nextTask = (() => {
  let channel = null;
  let wake = null;
  return () => new Promise((resolve) => {
    if (!channel) {
      channel = new MessageChannel();
      channel.port1.onmessage = () => wake();
    }
    wake = resolve;
    channel.port2.postMessage(0);
  });
})();

