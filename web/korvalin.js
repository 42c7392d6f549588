// korvalin.js: the page's glue around the show's WebAssembly programs.
//
// It fetches the programs, runs them, suspends and resumes them (binaryen's
// asyncify), puts their frames on the canvas and takes the keys. Every rule
// of the show (the clock, the retrace, the DAC, the text screen) is in the
// modules' C++: a module says when its frame is due and renders it.
//
// URL parameters: run=NAME plays one program (default the launcher),
// scale=sharp|integer|stretch, test runs in virtual time as fast as the
// browser allows and hands out a hash of every frame; with it, keep=N,M,...
// hands out those frames as PNGs too, and hold=N stops on frame N;
// hashes hands out the hashes in real time too.
'use strict';

const params = new URLSearchParams(location.search);
const testMode = params.has('test');
const hashing = testMode || params.has('hashes');
const keep = new Set((params.get('keep') || '').split(',').filter(Boolean).map(Number));
const hold = params.has('hold') ? Number(params.get('hold')) : -1;
const programs = document.body.dataset.programs.split(' ');
const screen = document.getElementById('screen');
const messages = document.getElementById('messages');

// ---- messages on the page: what went wrong, never a blank canvas ----

// A skipped or failed program's note fades after a while; what ends the
// show stays.
function say(text, kind = 'error', lasting = false) {
  const line = document.createElement('p');
  line.className = kind;
  line.textContent = text;
  messages.append(line);
  if (!lasting) setTimeout(() => line.remove(), 10000);
  result.messages.push(text);
  if (kind === 'error') console.error(text); else console.log(text);
}

// What the test harness reads: every frame's hash, the messages, the end.
const result = { hashes: [], kept: {}, messages: [], status: null, log: [], ended: false, held: false, shown: 0, shownAt: 0 };
let endShow;
window.korvalin = { result, ended: new Promise((resolve) => { endShow = resolve; }) };

// ---- the show's clock on the wall: stopped while the tab is hidden ----

const clock = {
  offset: 0, stoppedAt: null, // the wall time of show time 0; when it stopped
  now() { return (this.stoppedAt ?? performance.now()) - this.offset; },
  start() { this.offset = performance.now(); },
  stop() { if (this.stoppedAt === null) this.stoppedAt = performance.now(); },
  go() {
    if (this.stoppedAt === null) return;
    this.offset += performance.now() - this.stoppedAt;
    this.stoppedAt = null;
  },
  set(t) { this.offset = (this.stoppedAt ?? performance.now()) - t; },
};
let paused = false; // the user's pause (space)
const now = () => performance.now();
let lastYield = 0; // when a fast run last let the browser in

function runs() { return !paused && document.visibilityState === 'visible'; }

// A program waiting for its frame's moment: woken by a timer or by the
// next animation frame, whichever sees the moment first.
let waiting = null;
let timer = 0;

function arm() {
  clearTimeout(timer);
  if (waiting && runs()) timer = setTimeout(check, Math.max(0, waiting.due - clock.now()));
}

function check() {
  if (!waiting || !runs() || clock.now() < waiting.due) return arm();
  wake();
}

function wake() {
  const w = waiting;
  waiting = null;
  w.program.publish();
  shown();
  w.resolve();
}

// Counts the frames shown, and when the last one was, for the benchmark.
function shown() {
  result.shown++;
  result.shownAt = now();
}

function frameDue(program, due) {
  return new Promise((resolve) => {
    waiting = { program, due, resolve };
    arm();
  });
}

document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible' && !paused) clock.go(); else clock.stop();
  arm();
});

// Yields to the browser for one turn of its event loop: a message costs
// microseconds, where setTimeout(0) waits at least 4 ms.
const channel = new MessageChannel();
const yielded = [];
channel.port1.onmessage = () => yielded.shift()();
function yieldToBrowser() {
  return new Promise((resolve) => { yielded.push(resolve); channel.port2.postMessage(0); });
}

// ---- the picture: the newest frame whose moment has come, scaled ----

const frame = document.createElement('canvas'); // the screen at its own size
const frameContext = frame.getContext('2d');
const blownUp = document.createElement('canvas'); // sharp: whole blocks first
const blownUpContext = blownUp.getContext('2d');
const screenContext = screen.getContext('2d');
let scale = ['sharp', 'integer', 'stretch'].includes(params.get('scale')) ? params.get('scale') : 'sharp';
let fresh = false;
let owner = '';

function showFrame(rgba, width, height, name) {
  if (frame.width !== width || frame.height !== height) {
    frame.width = width;
    frame.height = height;
  }
  frameContext.putImageData(new ImageData(rgba, width, height), 0, 0);
  if (name !== owner) {
    owner = name;
    document.title = owner ? `Korvalin - ${owner}` : 'Korvalin';
  }
  fresh = true;
}

// The largest 4:3 rectangle the canvas holds, as the native window draws it.
function paint() {
  const w = Math.round(screen.clientWidth * devicePixelRatio);
  const h = Math.round(screen.clientHeight * devicePixelRatio);
  if (screen.width !== w || screen.height !== h) {
    screen.width = w;
    screen.height = h;
    fresh = true;
  }
  if (!fresh || !frame.width) return;
  fresh = false;
  let r = { w, h: Math.floor(w * 3 / 4) };
  if (r.h > h) r = { w: Math.floor(h * 4 / 3), h };
  const sw = frame.width, sh = frame.height;
  if (scale === 'integer') {
    // Whole blocks: as tall as fits, and as wide as comes nearest to 4:3.
    let ky = Math.max(1, Math.floor(h / sh));
    let kx = Math.max(1, Math.floor((ky * 5 + 3) / 6));
    if (sw * kx > w) {
      kx = Math.max(1, Math.floor(w / sw));
      ky = Math.min(ky, Math.max(1, Math.floor((kx * 6 + 2) / 5)));
    }
    r = { w: sw * kx, h: sh * ky };
  }
  const x = Math.floor((w - r.w) / 2), y = Math.floor((h - r.h) / 2);
  screenContext.fillStyle = '#000';
  screenContext.fillRect(0, 0, w, h);
  if (scale === 'sharp') {
    // Nearest up to the next whole multiple, then one smooth step.
    const bw = sw * Math.ceil(r.w / sw), bh = sh * Math.ceil(r.h / sh);
    if (blownUp.width !== bw || blownUp.height !== bh) {
      blownUp.width = bw;
      blownUp.height = bh;
    }
    blownUpContext.imageSmoothingEnabled = false;
    blownUpContext.drawImage(frame, 0, 0, bw, bh);
    screenContext.imageSmoothingEnabled = true;
    screenContext.imageSmoothingQuality = 'low'; // bilinear, as the native window's linear step
    screenContext.drawImage(blownUp, x, y, r.w, r.h);
  } else {
    screenContext.imageSmoothingEnabled = scale === 'stretch';
    screenContext.drawImage(frame, x, y, r.w, r.h);
  }
}

// Every animation frame while the show plays; after it, a repaint when the
// page changes size or scaling.
function animate() {
  if (waiting) check();
  paint();
  if (!result.ended) requestAnimationFrame(animate);
}

function repaint() {
  fresh = true;
  if (result.ended) requestAnimationFrame(paint);
}
window.addEventListener('resize', repaint);

// ---- programs: WebAssembly modules, fetched once, run nested ----

class Exit extends Error {
  constructor(status) { super(`exit ${status}`); this.status = status; }
}
class EndedByUser extends Error {}

// Each program's module: fetched and compiled at start, so the page plays
// on offline once loaded. A failure is kept as the DOS error code that
// run_program gives for it: 2 not found, 11 not a program.
const modules = new Map();
function load(name) {
  if (!modules.has(name)) {
    modules.set(name, fetch(`${name}.wasm`).then(async (response) => {
      if (!response.ok) return { code: 2, why: `${name}.wasm is missing (${response.status})` };
      try {
        return { module: await WebAssembly.compile(await response.arrayBuffer()) };
      } catch (err) {
        return { code: 11, why: `${name}.wasm is not a program (${err.message})` };
      }
    }, (err) => ({ code: 2, why: `${name}.wasm cannot be fetched (${err.message})` })));
  }
  return modules.get(name);
}

// What the page calls in every program's module.
const Exports = ['_initialize', 'korvalin_start', 'korvalin_block', 'korvalin_block_size', 'korvalin_owner',
  'korvalin_suspend_area', 'korvalin_render', 'korvalin_width', 'korvalin_height', 'korvalin_frame_hash',
  'asyncify_start_unwind', 'asyncify_stop_unwind', 'asyncify_start_rewind', 'asyncify_stop_rewind',
  'asyncify_get_state'];
const running = []; // the programs, outermost first
const MostNested = 16; // deeper, run_program answers "not enough memory"
let ending = null; // the part the user ended with n, until it sees so

class Program {
  constructor(name, module) {
    this.name = name;
    this.module = module;
  }

  bytes(at, size) { return new Uint8Array(this.e.memory.buffer, at, size); }

  text(at, size = 256) {
    const b = this.bytes(at, Math.min(size, this.e.memory.buffer.byteLength - at));
    const end = b.indexOf(0);
    return new TextDecoder().decode(end < 0 ? b : b.subarray(0, end));
  }

  // An import that may suspend: when fn gives a promise, the module unwinds
  // to its start call, which waits for the promise and rewinds into the
  // same place, where the import returns the promise's value.
  suspending(fn) {
    return (...args) => {
      const e = this.e;
      if (e.asyncify_get_state() === 2) {
        e.asyncify_stop_rewind();
        return this.value;
      }
      const r = fn(...args);
      if (!(r instanceof Promise)) return r;
      this.pending = r;
      e.asyncify_start_unwind(e.korvalin_suspend_area());
      return 0;
    };
  }

  async drive(entry) {
    for (;;) {
      entry();
      if (this.e.asyncify_get_state() !== 1) return;
      this.e.asyncify_stop_unwind();
      this.value = await this.pending;
      this.e.asyncify_start_rewind(this.e.korvalin_suspend_area());
    }
  }

  publish() {
    const e = this.e;
    const at = e.korvalin_render();
    const w = e.korvalin_width(), h = e.korvalin_height();
    showFrame(new Uint8ClampedArray(e.memory.buffer, at, w * h * 4), w, h, this.text(e.korvalin_owner(), 64));
  }

  retrace(k, due) {
    if (ending === this) {
      ending = null;
      throw new EndedByUser();
    }
    const n = result.hashes.length;
    if (hashing) result.hashes.push(BigInt.asUintN(64, this.e.korvalin_frame_hash()).toString(16).padStart(16, '0'));
    if (testMode) {
      if (keep.has(n)) {
        this.publish();
        result.kept[n] = frame.toDataURL('image/png');
      }
      if (n === hold) {
        this.publish();
        result.held = true;
        return new Promise(() => {});
      }
      return now() - lastYield < 25 ? undefined : this.yield();
    }
    if (!runs() || clock.now() < due) return frameDue(this, due);
    // Behind the clock (a slow machine): this frame's moment has passed.
    shown();
    if (now() - lastYield >= 25) return this.yield();
    this.publish();
    return undefined;
  }

  // Lets the browser paint and take input, now and then in a fast run.
  yield() {
    lastYield = now();
    this.publish();
    return yieldToBrowser();
  }

  async run(pathAt, tailAt) {
    const path = this.text(pathAt);
    if (running.length >= MostNested) {
      say(`${path} skipped: programs nested ${MostNested} deep`);
      return 8;
    }
    const loaded = /^[A-Za-z0-9._-]+$/.test(path) ? await load(path) : { code: 2, why: `${path}: not found` };
    if (!loaded.module) {
      say(`${path} skipped: ${loaded.why}`);
      return loaded.code;
    }
    const child = new Program(path, loaded.module);
    try {
      await child.start(this);
    } catch (err) {
      if (err.code) {
        say(`${path} skipped: ${err.message}`);
        return err.code;
      }
      say(`${path} stopped with an error: ${err.message}`);
    }
    return 0;
  }

  // Runs the program to its end with the parent's virtual PC, then hands
  // the PC back. Returns the exit status.
  async start(parent) {
    const wasi = {};
    for (const i of WebAssembly.Module.imports(this.module))
      if (i.module === 'wasi_snapshot_preview1') wasi[i.name] = () => 52; // not supported
    wasi.proc_exit = (status) => { throw new Exit(status); };
    const imports = {
      wasi_snapshot_preview1: wasi,
      korvalin: {
        retrace: this.suspending((k, due) => this.retrace(k, due)),
        run: this.suspending((path, tail) => this.run(path, tail)),
        name: (at, size) => {
          const b = this.bytes(at, size);
          b.fill(0);
          b.set(new TextEncoder().encode(this.name).subarray(0, size - 1));
        },
      },
    };
    const notOurs = (why) => Object.assign(new Error(`not a program of this show (${why})`), { code: 11 });
    try {
      this.e = (await WebAssembly.instantiate(this.module, imports)).exports;
    } catch (err) {
      throw notOurs(err.message);
    }
    const missing = Exports.find((name) => typeof this.e[name] !== 'function');
    if (missing) throw notOurs(`no ${missing}`);
    if (!(this.e.memory instanceof WebAssembly.Memory)) throw notOurs('no memory');
    const block = (p) => p.bytes(p.e.korvalin_block(), p.e.korvalin_block_size());
    if (parent && this.e.korvalin_block_size() !== parent.e.korvalin_block_size()) throw notOurs('another device');
    if (parent) block(this).set(block(parent));
    running.push(this);
    result.log.push({ program: this.name, event: 'start', at: performance.now() });
    try {
      this.e._initialize();
      await this.drive(() => this.e.korvalin_start());
      return 0;
    } catch (err) {
      if (err instanceof Exit) return err.status;
      if (err instanceof EndedByUser) return 0;
      throw err;
    } finally {
      running.pop();
      result.log.push({ program: this.name, event: 'end', at: performance.now() });
      if (parent) block(parent).set(block(this));
    }
  }
}

// ---- the user's keys and buttons, as in the native window ----

function fullScreen(on) {
  const page = document.documentElement;
  if (on && !document.fullscreenElement) (page.requestFullscreen || page.webkitRequestFullscreen)?.call(page);
  if (!on && document.fullscreenElement) document.exitFullscreen();
}

// n: the part on screen ends at its next retrace, as if it had finished.
function endPart() {
  if (running.length < 2) return; // the launcher's own screen
  ending = running[running.length - 1];
  if (waiting && waiting.program === ending) wake();
}

function screenshot() {
  if (!frame.width) return;
  frame.toBlob((blob) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    const t = new Date(), two = (v) => String(v).padStart(2, '0');
    const stamp = `${t.getFullYear()}${two(t.getMonth() + 1)}${two(t.getDate())}-` +
      `${two(t.getHours())}${two(t.getMinutes())}${two(t.getSeconds())}`;
    a.download = `${owner || 'korvalin'}-${stamp}.png`; // as korvalin-pc names its screenshots
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }, 'image/png');
}

function setPaused(on) {
  paused = on;
  if (runs()) clock.go(); else clock.stop();
  document.body.classList.toggle('paused', paused);
  arm();
}

// One retrace on while paused: the clock moves to the waiting frame's moment.
function step() {
  if (!paused || !waiting) return;
  clock.set(waiting.due);
  wake();
}

document.addEventListener('keydown', (event) => {
  const k = event.key;
  if (k === 'F11' || (k === 'Enter' && event.altKey)) fullScreen(!document.fullscreenElement);
  else if (k === 'F12') screenshot();
  else if (k === 'q' || k === 'Escape') fullScreen(false);
  else if (k === ' ') setPaused(!paused);
  else if (k === '.') step();
  else if (k === 'n') endPart();
  else return;
  event.preventDefault();
});
screen.addEventListener('dblclick', () => fullScreen(!document.fullscreenElement));
document.getElementById('full').addEventListener('click', () => fullScreen(true));
document.getElementById('shot').addEventListener('click', screenshot);
const scaleChoice = document.getElementById('scale');
scaleChoice.value = scale;
scaleChoice.addEventListener('change', () => {
  scale = scaleChoice.value;
  repaint();
});

// ---- the show ----

async function play() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    say('This browser cannot run WebAssembly, so it cannot play the show.', 'error', true);
    return;
  }
  for (const name of programs) load(name);
  const first = params.get('run') || programs[0];
  const loaded = await load(first);
  if (!loaded.module) {
    say(`Cannot start the show: ${loaded.why}`, 'error', true);
    return;
  }
  requestAnimationFrame(animate);
  clock.start();
  try {
    result.status = await new Program(first, loaded.module).start(null);
    say('The show has ended.', 'note', true);
  } catch (err) {
    say(`${first} ${err.code ? 'cannot start' : 'stopped with an error'}: ${err.message}`, 'error', true);
  }
}

play().finally(() => {
  result.ended = true;
  endShow(result);
});
