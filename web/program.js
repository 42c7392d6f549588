// program.js: one program of the show, run in a Web Worker of its own, so
// that a program that never yields holds only its own thread and the page
// can end it.
//
// It instantiates the module, copies in the virtual PC it is given, runs
// main and suspends and resumes the module (binaryen's asyncify) where it
// waits: for its frame's moment, or for a program it runs. The page
// (korvalin.js) is the monitor and the clock; it answers every message.
//
// To the page: {started} once it is a program of this show and runs;
// {frame: {k, due, hash, rgba, shot, width, height, owner, onScreen}} at
// each retrace (rgba, and shot, the same as indices, DAC and owner, when
// asked for or in real time), then waits for {go} unless `free` or before
// frame `until` (a seek: no picture, no hash);
// {run: {path, tail, block}}, then waits for {ran: {code, block, frames}};
// {end: {status, block}} or {error: {message, block}}; {refused: why} when
// the module is not a program of this show.
'use strict';

// What the page calls in every program's module.
const Exports = ['_initialize', 'korvalin_start', 'korvalin_block', 'korvalin_block_size', 'korvalin_owner',
  'korvalin_on_screen', 'korvalin_suspend_area', 'korvalin_render', 'korvalin_width', 'korvalin_height',
  'korvalin_indices', 'korvalin_dac', 'korvalin_screen_owner',
  'korvalin_frame_hash', 'asyncify_start_unwind', 'asyncify_stop_unwind', 'asyncify_start_rewind', 'asyncify_stop_rewind',
  'asyncify_get_state'];

class Exit extends Error {
  constructor(status) { super(`exit ${status}`); this.status = status; }
}
class Ended extends Error {} // the user's n

let e; // the module's exports
let answer = null; // resolves the wait for the page's next answer
let value; // what a suspended import returns when the module is rewound
let pending; // the promise the module waits on while unwound

const bytes = (at, size) => new Uint8Array(e.memory.buffer, at, size);
const block = () => bytes(e.korvalin_block(), e.korvalin_block_size());
const text = (at, size = 256) => {
  const b = bytes(at, Math.min(size, e.memory.buffer.byteLength - at));
  const end = b.indexOf(0);
  return new TextDecoder().decode(end < 0 ? b : b.subarray(0, end));
};
const reply = () => new Promise((resolve) => { answer = resolve; });

// An import that may suspend: when fn gives a promise, the module unwinds
// to its start call, which waits for the promise and rewinds into the same
// place, where the import returns the promise's value.
function suspending(fn) {
  return (...args) => {
    if (e.asyncify_get_state() === 2) {
      e.asyncify_stop_rewind();
      if (value === Ended) throw new Ended();
      return value;
    }
    const r = fn(...args);
    if (!(r instanceof Promise)) return r;
    pending = r;
    e.asyncify_start_unwind(e.korvalin_suspend_area());
    return 0;
  };
}

async function drive(entry) {
  for (;;) {
    entry();
    if (e.asyncify_get_state() !== 1) return;
    e.asyncify_stop_unwind();
    value = await pending;
    e.asyncify_start_rewind(e.korvalin_suspend_area());
  }
}

let options;
let lastPicture = 0;

// The buffers of frames the page is done with, given back with its
// answers: a frame's pixels are copied into one of its size, as a new
// buffer on every frame costs the system fresh memory each time.
const spares = [];
function copied(at, size) {
  const i = spares.findIndex((b) => b.byteLength === size);
  const b = i >= 0 ? spares.splice(i, 1)[0] : new ArrayBuffer(size);
  new Uint8Array(b).set(bytes(at, size));
  return b;
}

// The page's answers may move the run on: a seek runs unseen up to frame
// `until`, and a program's frames count on from those it ran.
function heed(a) {
  if (a.until !== undefined) options.until = a.until;
  if (a.frames !== undefined) options.frames = a.frames;
  return a;
}

function retrace(k, due) {
  const frame = { k, due, owner: text(e.korvalin_owner(), 64), onScreen: e.korvalin_on_screen() };
  const unseen = options.frames < options.until;
  if (options.hashing && !unseen) frame.hash = BigInt.asUintN(64, e.korvalin_frame_hash()).toString(16).padStart(16, '0');
  // A free run shows a picture now and then, as the page asks for it.
  const free = options.free || unseen;
  const picture = !unseen && (!options.free || options.pictures.has(options.frames) || performance.now() - lastPicture > 25);
  if (picture) lastPicture = performance.now();
  if (picture) {
    const at = e.korvalin_render();
    frame.width = e.korvalin_width();
    frame.height = e.korvalin_height();
    frame.rgba = copied(at, frame.width * frame.height * 4);
    // The same picture as indices and DAC, for the screenshot.
    frame.shot = { indices: copied(e.korvalin_indices(), frame.width * frame.height),
      dac: copied(e.korvalin_dac(), 768), owner: text(e.korvalin_screen_owner(), 64) };
  }
  options.frames++;
  postMessage({ frame }, picture ? [frame.rgba, frame.shot.indices, frame.shot.dac] : []);
  if (!free || picture) return reply().then((a) => (heed(a).end ? Ended : 0));
  return undefined;
}

function run(pathAt, tailAt) {
  postMessage({ run: { path: text(pathAt), tail: text(tailAt), block: block().slice().buffer } });
  return reply().then((a) => {
    heed(a.ran);
    if (a.ran.block) block().set(new Uint8Array(a.ran.block));
    return a.ran.code;
  });
}

async function start({ module, name, pc, frames, until, free, hashing, pictures }) {
  options = { frames, until, free, hashing, pictures: new Set(pictures) };
  const wasi = {};
  for (const i of WebAssembly.Module.imports(module))
    if (i.module === 'wasi_snapshot_preview1') wasi[i.name] = () => 52; // not supported
  wasi.proc_exit = (status) => { throw new Exit(status); };
  const imports = {
    wasi_snapshot_preview1: wasi,
    korvalin: {
      retrace: suspending(retrace),
      run: suspending(run),
      note: (at) => postMessage({ note: text(at, 160) }),
      name: (at, size) => {
        const b = bytes(at, size);
        b.fill(0);
        b.set(new TextEncoder().encode(name).subarray(0, size - 1));
      },
    },
  };
  try {
    e = (await WebAssembly.instantiate(module, imports)).exports;
  } catch (err) {
    return postMessage({ refused: err.message });
  }
  const missing = Exports.find((n) => typeof e[n] !== 'function');
  if (missing) return postMessage({ refused: `no ${missing}` });
  if (!(e.memory instanceof WebAssembly.Memory)) return postMessage({ refused: 'no memory' });
  if (pc && pc.byteLength !== e.korvalin_block_size()) return postMessage({ refused: 'another device' });
  if (pc) block().set(new Uint8Array(pc));
  postMessage({ started: true });
  let status = 0;
  try {
    e._initialize();
    await drive(() => e.korvalin_start());
  } catch (err) {
    if (err instanceof Exit) status = err.status;
    else if (!(err instanceof Ended)) return postMessage({ error: { message: err.message, block: block().slice().buffer } });
  }
  postMessage({ end: { status, block: block().slice().buffer } });
}

onmessage = (message) => {
  for (const b of message.data.spares || []) if (spares.push(b) > 8) spares.shift();
  if (message.data.start) start(message.data.start);
  else if (answer) {
    const a = answer;
    answer = null;
    a(message.data);
  }
};
