// korvalin.js: the page's glue around the show's WebAssembly programs.
//
// It fetches the programs, runs each in a worker of its own (program.js),
// keeps the show's clock on the wall, hands the frames to the picture's
// worker (picture.js) when their moment has come and takes the keys.
// Every rule of the show (the clock, the retrace, the DAC, the text
// screen, the picture's place on the canvas, the keys and what pause,
// step and next part do) is in the modules' C++: a module says when its
// frame is due and renders it, placement.wasm says where it goes, and
// host.wasm holds the native host's command table and its rules.
//
// URL parameters: run=NAME plays one program (default the launcher),
// scale=sharp|integer|stretch|crt, test runs in virtual time as fast as the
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
const first = params.get('run') || programs[0]; // the program the page plays
const screen = document.getElementById('screen');
const messages = document.getElementById('messages');

// What the test harness reads: every frame's hash, the messages, the end.
const result = {
  hashes: [], kept: {}, messages: [], status: null, log: [], ended: false, held: false, shown: 0, shownAt: 0,
  painted: -1, paints: 0, // the frame the picture's worker drew last, and its draws
  seeks: [], // each seek's frame when it is shown: {number, hash, at}
  shots: [], // each screenshot file handed out: {name, size}
};
let endShow;
window.korvalin = { result, ended: new Promise((resolve) => { endShow = resolve; }) };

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
  return line;
}

// ---- the show's clock on the wall: stopped while the tab is hidden ----

// Show time runs at `rate` times the wall's (the user's speed).
const clock = {
  base: 0, since: null, rate: 1, // show time `base` at wall time `since`; null: stopped
  now() { return this.since === null ? this.base : this.base + (performance.now() - this.since) * this.rate; },
  start() { this.set(0); this.go(); },
  stop() { this.base = this.now(); this.since = null; },
  go() { if (this.since === null) this.since = performance.now(); },
  set(t) {
    this.base = t;
    if (this.since !== null) this.since = performance.now();
  },
  setRate(rate) {
    this.set(this.now());
    this.rate = rate;
  },
};
const now = () => performance.now();

// host.wasm: the command table and the rules of pause, step and next part.
// null until it is loaded.
let host = null;
const held = () => host !== null && host.korvalin_held() !== 0; // the user's pause, also during a step

function runs() { return !held() && document.visibilityState === 'visible'; }

// A program waiting for its frame's moment: woken by a timer.
let waiting = null;
let timer = 0;

function arm() {
  clearTimeout(timer);
  // Whole milliseconds up: a timer that fires early would only be set again.
  if (waiting && runs()) timer = setTimeout(check, Math.max(0, Math.ceil((waiting.due - clock.now()) / clock.rate)));
}

function check() {
  if (waiting && held() && host.korvalin_step_passes()) { // one retrace on: the clock moves to its moment
    clock.set(waiting.due);
    return wake();
  }
  if (!waiting || !runs() || clock.now() < waiting.due) return arm();
  wake();
}

function wake() {
  const w = waiting;
  waiting = null;
  showFrame(w.frame);
  shown();
  w.program.send({ go: true });
}

// Counts the frames shown, and when the last one was, for the benchmark.
function shown() {
  result.shown++;
  result.shownAt = now();
}

document.addEventListener('visibilitychange', () => {
  if (runs()) clock.go(); else clock.stop();
  arm();
});

// ---- the picture: the newest frame whose moment has come, scaled ----

// picture.js draws it on the canvas in a worker of its own; here the
// canvas is placed and sized on the page, so the browser scales it.
const picture = document.getElementById('picture');
const painter = new Worker('picture.js');
let Scales = []; // the scales' names, as placement.wasm gives them
let scale = params.get('scale') || 'sharp';
let owner = '';
let shownNumber = 0; // the frame on the canvas: retraces since the show began, from 0
let onCanvas = null; // that frame, as the worker gave it, for the screenshot (its rgba goes to the painter)

painter.onmessage = ({ data }) => {
  giveBack(data.spare);
  if (data.painted === undefined) return;
  result.painted = data.painted;
  result.paints++;
};

// Buffers of frames done with, for the programs to copy their next frames
// into (program.js): each goes back with an answer to a program.
const spares = [];
function giveBack(...buffers) {
  for (const b of buffers) if (b && b.byteLength && spares.length < 8) spares.push(b);
}

function showFrame(f) {
  const { owner: name, number, hash } = f;
  if (onCanvas && onCanvas.shot && onCanvas !== f) giveBack(onCanvas.shot.indices, onCanvas.shot.dac);
  onCanvas = f;
  shownNumber = number;
  result.shownHash = hash;
  timeline.shown(number);
  if (name !== owner) {
    owner = name;
    document.title = owner ? `Korvalin - ${timeline.title(owner)}` : 'Korvalin';
  }
  paint(f);
}

// A frame at its own size, as a PNG's data URL.
function framePng({ rgba, width, height }) {
  const frame = document.createElement('canvas');
  frame.width = width;
  frame.height = height;
  frame.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
  return frame.toDataURL('image/png');
}

// Where the screen lands on the canvas: placement.wasm answers by the
// native window's rules (device/placement.h). null until it is loaded.
let place = null;
// The text a module keeps at `at` in its memory, up to its NUL.
function cString(memory, at) {
  const bytes = new Uint8Array(memory.buffer, at);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

async function compileModule(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name} is missing (${response.status})`);
  return WebAssembly.compile(await response.arrayBuffer());
}

// One of the page's own modules, started. Its C library's system calls are
// never made: each answers "not supported".
async function startModule(module) {
  const wasi = {};
  for (const i of WebAssembly.Module.imports(module)) wasi[i.name] = () => 52;
  const e = (await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi })).exports;
  if (e._initialize) e._initialize();
  return e;
}
const loadModule = async (name) => startModule(await compileModule(name));

async function loadPlacement() {
  const module = await compileModule('placement.wasm');
  const e = await startModule(module);
  Scales = Array.from({ length: e.korvalin_scales() }, (_, i) => cString(e.memory, e.korvalin_scale_name(i)));
  if (!Scales.includes(scale)) scale = 'sharp';
  scaleChoice.replaceChildren(...Scales.map((name) => new Option(name, name)));
  scaleChoice.value = scale;
  place = (sw, sh, w, h) => {
    const at = e.korvalin_place(Scales.indexOf(scale), sw, sh, w, h);
    const [x, y, rw, rh, bw, bh] = new Int32Array(e.memory.buffer, at, 6);
    return { x, y, w: rw, h: rh, bw, bh };
  };
  const canvas = picture.transferControlToOffscreen();
  painter.postMessage({ canvas, placement: module }, [canvas]); // the CRT look is drawn there
}

// The screen's area on the page in device pixels, kept as it changes size
// (read here, a size would lay the page out again on every frame).
let area = { w: 0, h: 0 };
function measure() {
  area = { w: Math.round(screen.clientWidth * devicePixelRatio), h: Math.round(screen.clientHeight * devicePixelRatio) };
  repaint();
}
new ResizeObserver(measure).observe(screen);
window.addEventListener('resize', measure); // a zoom: another pixel ratio

// The frame on the canvas: the canvas at its place (in device pixels,
// which the page's CSS pixels give exactly back), scaled by the browser:
// nearest neighbour for integer, linear otherwise, as the native window's
// steps; sharp's canvas holds the whole blocks, crt's the look at its size.
// `f`: a new frame, whose pixels go to the painter; null: all of the last
// one again (another size or scale).
let placed = '';
function paint(f) {
  if (!onCanvas || !place || area.w <= 0 || area.h <= 0) return;
  const { width, height } = onCanvas;
  const r = place(width, height, area.w, area.h);
  if (r.w <= 0 || r.h <= 0) return;
  const at = [scale, width, height, r.x, r.y, r.w, r.h].join();
  if (at !== placed) {
    placed = at;
    const d = devicePixelRatio, s = picture.style;
    s.left = `${r.x / d}px`;
    s.top = `${r.y / d}px`;
    s.width = `${r.w / d}px`;
    s.height = `${r.h / d}px`;
    s.imageRendering = scale === 'integer' ? 'pixelated' : 'auto';
  }
  if (!f) painter.postMessage({ scale, place: r, whole: true });
  else painter.postMessage({ frame: { rgba: f.rgba, width, height }, number: shownNumber, scale, place: r }, [f.rgba]);
}

function repaint() { paint(null); }

let over = true; // no show runs

// ---- programs: WebAssembly modules, fetched once, each run in a worker ----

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

// The workers' script, fetched first so that a page without it says so
// (a worker that cannot load it gives no reason).
async function findWorkerScript() {
  const response = await fetch('program.js');
  if (!response.ok) throw new Error(`program.js is missing (${response.status})`);
}

const running = []; // the programs, outermost first
let frames = 0; // frames handed over since the show began
let seeking = -1; // the frame a seek runs to unseen, or -1
let generation = 0; // of the show's run: a seek starts another

class Program {
  constructor(name, module) {
    this.name = name;
    this.module = module;
  }

  // Runs the program to its end on `pc`, the caller's virtual PC as bytes
  // (null: a new one). Gives {status, pc} with the PC as the program left
  // it, or {refused: why} when the module is not a program of this show.
  // `asked` is when its caller asked for it, where the log starts it.
  run(pc, asked) {
    this.generation = generation;
    return new Promise((resolve) => {
      this.worker = new Worker('program.js');
      this.pc = pc;
      this.asked = asked;
      running.push(this);
      this.done = (outcome) => {
        // A program starts others only through run_program, which it waits
        // for: with its worker ended, nothing it started runs on.
        this.worker.terminate();
        this.done = () => {};
        running.pop();
        if (this.started) result.log.push({ program: this.name, event: 'end', at: now() });
        resolve(outcome);
      };
      this.worker.onmessage = (message) => this.heard(message.data);
      this.worker.onerror = (event) => {
        event.preventDefault();
        say(`${this.name} stopped with an error: ${event.message ?? 'its worker, program.js, did not load'}`);
        this.done({ status: 0, pc });
      };
      this.send({
        start: {
          module: this.module, name: this.name, pc, frames, until: seeking, free: testMode, hashing,
          pictures: [...keep, hold].filter((n) => n >= frames),
        },
      });
    });
  }

  send(message) {
    this.busy = true; // until it answers
    const given = spares.splice(0);
    this.worker.postMessage(given.length ? { ...message, spares: given } : message, given);
  }

  async heard(m) {
    if (m.note) return say(m.note);
    if (m.started) {
      this.started = true;
      result.log.push({ program: this.name, event: 'start', at: this.asked });
      return;
    }
    this.busy = false;
    if (m.frame) this.frame(m.frame);
    else if (m.run) {
      const ran = await runProgram(m.run.path, m.run.block);
      if (this.generation === generation) this.send({ ran: { ...ran, frames, until: seeking } });
    } else if (m.end) this.done({ status: m.end.status, pc: m.end.block, whole: !this.cut });
    else if (m.error) {
      say(`${this.name} stopped with an error: ${m.error.message}`);
      this.done({ status: 0, pc: m.error.block });
    } else if (m.refused) this.done({ refused: m.refused });
  }

  frame(f) {
    const n = frames++;
    onScreen = f.onScreen;
    f.number = n;
    if (f.hash) result.hashes.push(f.hash);
    if (!f.rgba) {
      this.busy = true; // a free run goes on
      return;
    }
    if (n === seeking) return arrive(this, f);
    if (!testMode) {
      waiting = { program: this, due: f.due, frame: f };
      check();
      return;
    }
    if (keep.has(n)) result.kept[n] = framePng(f);
    showFrame(f);
    if (n === hold) result.held = true;
    else this.send({ go: true });
  }

  // n: the program ends at its next retrace, or at once when it is busy.
  end() {
    this.cut = true;
    if (waiting && waiting.program === this) {
      waiting = null;
      this.send({ go: true, end: true });
    } else if (this.busy) {
      say(`${this.name} ended while it ran`, 'note');
      this.done({ status: 0, pc: this.pc });
    }
  }
}

// run_program for a program of the show: 0 with the PC it left, or a DOS
// error code.
async function runProgram(path, pc) {
  const asked = now(), mine = generation;
  const loaded = /^[A-Za-z0-9._-]+$/.test(path) ? await load(path)
    : /[/\\]/.test(path) ? { code: 3, why: `${path}: path not found` } : { code: 2, why: `${path}: not found` };
  if (mine !== generation) return new Promise(() => {}); // a seek ended its caller
  if (loaded.module && seeking >= 0) {
    const skipped = skip(path, pc);
    if (skipped) return skipped;
  }
  if (!loaded.module) {
    say(`${path} skipped: ${loaded.why}`);
    return { code: loaded.code };
  }
  const from = frames;
  const r = await new Program(path, loaded.module).run(pc, asked);
  if (r.refused) {
    say(`${path} skipped: not a program of this show (${r.refused})`);
    return { code: 11 };
  }
  if (r.whole) ran.set(path, { pc: new Uint8Array(pc), from, to: frames, left: r.pc });
  return { code: 0, block: r.pc };
}

// ---- seeking: the show again from its start, unseen up to the frame ----

// Each part's last whole run: the PC it was given and left, and its frames.
// The show is deterministic, so a seek past a part given the same PC at the
// same frame takes what it left without running it again.
const ran = new Map();
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

function skip(path, pc) {
  const r = ran.get(path);
  if (!r || r.from !== frames || r.to > seeking || !same(r.pc, new Uint8Array(pc))) return null;
  frames = r.to;
  return { code: 0, block: r.left };
}

// The seek's frame has come: on the canvas now, the clock at its moment,
// then on as before (a paused show stays paused).
function arrive(program, f) {
  seeking = -1;
  clock.set(f.due);
  showFrame(f);
  shown();
  result.seeks.push({ number: f.number, hash: f.hash, at: now() });
  program.send({ go: true });
  timeline.arrived();
}

// Shows frame `to` of the show exactly as the uninterrupted show had it.
// A frame ahead in the span on screen is reached by running on unseen;
// any other from the show's start, past the parts it has seen whole.
function seek(to) {
  if (waiting && to >= waiting.frame.number && timeline.sameSpan(to, waiting.frame.number)) {
    const w = waiting;
    waiting = null;
    if (to === w.frame.number) return arrive(w.program, w.frame);
    seeking = to;
    w.program.send({ go: true, until: to });
    return undefined;
  }
  for (const p of running) {
    p.worker.terminate();
    p.done = () => {};
  }
  running.length = 0;
  waiting = null;
  frames = 0;
  seeking = to;
  generation++;
  runShow();
  return undefined;
}

// ---- the user's keys and buttons, as in the native window ----

function fullScreen(on) {
  const page = document.documentElement;
  if (on && !document.fullscreenElement) (page.requestFullscreen || page.webkitRequestFullscreen)?.call(page);
  if (!on && document.fullscreenElement) document.exitFullscreen();
}

// n, by the native host's rule: the part a launcher runs ends, as if it
// had finished; a part run on its own ends the show; a launcher between
// its parts is never ended.
let onScreen = 0; // the last frame's word from the device: bit 0 mode 13h, bit 1 a program started
function endPart() {
  const top = running[running.length - 1];
  const what = host.korvalin_next_part(running.length >= 2, (onScreen & 2) !== 0, (onScreen & 1) !== 0);
  if (what !== 0 && top) top.end(); // 1: the part; 2: the show, which is this one program
}

// F12: the two files native F12 saves, made by host.wasm from the frame on
// the canvas: the screen with its pixel shape, and the 1600x1200 copy.
function screenshot() {
  const f = onCanvas;
  const at = f && f.shot && host.korvalin_shot_pixels(f.width, f.height);
  if (!at) return;
  const memory = () => host.memory.buffer;
  new Uint8Array(memory(), at, f.width * f.height).set(new Uint8Array(f.shot.indices));
  new Uint8Array(memory(), host.korvalin_shot_dac(), 768).set(new Uint8Array(f.shot.dac));
  const owner = new Uint8Array(memory(), host.korvalin_shot_owner(), 64);
  owner.fill(0);
  owner.set(new TextEncoder().encode(f.shot.owner).subarray(0, 63));
  const t = new Date();
  const local = Math.floor(t.getTime() / 1000) - t.getTimezoneOffset() * 60;
  for (const big of [0, 1]) {
    const png = host.korvalin_shot(f.number, local, big); // may grow the memory: views after it
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([new Uint8Array(memory(), png, host.korvalin_shot_size()).slice()],
      { type: 'image/png' }));
    a.download = cString(host.memory, host.korvalin_shot_name());
    result.shots.push({ name: a.download, size: host.korvalin_shot_size() });
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }
}

function pause() {
  host.korvalin_pause();
  if (runs()) clock.go(); else clock.stop();
  document.body.classList.toggle('paused', held());
  arm();
  timeline.status();
}

// While paused: one retrace on, when the waiting frame's moment comes (or
// the next frame's, asked for ahead).
function step() {
  host.korvalin_step();
  check();
}

// What each command of the table does here; the page cannot end itself, so
// quit leaves full screen. The seeks, the speed and n with the timeline are
// timeline.js's.
const actions = {
  quit: () => fullScreen(false),
  leave: () => fullScreen(false),
  pause,
  step,
  next_part: endPart,
  fullscreen: () => fullScreen(!document.fullscreenElement),
  screenshot,
};

function obey(c) {
  const name = commandName(c);
  ((timeline.active() && timeline.commands[name]) || actions[name])?.(c);
}

// The command of a key, by the table: its name with Ctrl and Alt before it.
// A key held with them is the browser's (Alt+Left goes back) unless the
// table names it so (Alt+Enter).
function commandOf(event) {
  const name = `${event.ctrlKey ? 'Ctrl+' : ''}${event.altKey ? 'Alt+' : ''}${event.key}`;
  const at = new Uint8Array(host.memory.buffer, host.korvalin_key(), 64);
  at.fill(0);
  at.set(new TextEncoder().encode(name).subarray(0, 63));
  const c = host.korvalin_command_for_key();
  if (!(event.ctrlKey || event.altKey)) return c;
  for (let i = 0, k; (k = host.korvalin_command_key(c, i)); i++) if (cString(host.memory, k) === name) return c;
  return 0;
}

function commandName(c) {
  const at = host.korvalin_command_name(c);
  return at ? cString(host.memory, at) : null;
}

// The table's number for a command's name, 0 for none.
function command(name) {
  for (let c = 1, n; (n = commandName(c)) !== null; c++) if (n === name) return c;
  return 0;
}

const commandKeys = (name) => cString(host.memory, host.korvalin_command_keys(command(name)));

// A focused list takes its own keys; a key with the system's modifier is the browser's.
document.addEventListener('keydown', (event) => {
  if (!host || event.metaKey || event.target.tagName === 'SELECT') return;
  const c = commandOf(event);
  if (!c) return;
  event.preventDefault();
  if (event.repeat && !host.korvalin_command_repeats(c)) return;
  obey(c);
});

// The hints on the bar and its buttons, from the table: [[commands], word]
// each as "keys word"; a button with data-command gets its keys and its
// data-help, or the table's help, then its data-also.
const hints = (groups) => groups.map(([names, word]) => `${names.map(commandKeys).join(' ')} ${word}`).join(' · ');
function label() {
  document.querySelector('#bar .keys').textContent =
    hints([[['pause'], 'pause'], [['step'], 'step'], [['next_part'], 'next part']]);
  for (const button of document.querySelectorAll('[data-command]')) {
    const { command: name, help, also } = button.dataset;
    button.title = `${commandKeys(name)}: ${help ?? cString(host.memory, host.korvalin_command_help(command(name)))}` +
      (also ? `; ${also}` : '');
  }
  document.getElementById('full').title += `; ${commandKeys('leave')} leaves it`;
}
screen.addEventListener('dblclick', () => fullScreen(!document.fullscreenElement));
document.getElementById('full').addEventListener('click', () => fullScreen(true));
document.getElementById('shot').addEventListener('click', screenshot);
const scaleChoice = document.getElementById('scale');
scaleChoice.addEventListener('change', () => {
  scale = scaleChoice.value;
  scaleChoice.blur(); // the keys go back to the show
  repaint();
});

// ---- the show ----

async function play() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    say('This browser cannot run WebAssembly, so it cannot play the show.', 'error', true);
    return;
  }
  try {
    await findWorkerScript();
    await loadPlacement();
    host = await loadModule('host.wasm');
    label();
  } catch (err) {
    say(`Cannot start the show: ${err.message}`, 'error', true);
    return;
  }
  for (const name of programs) load(name);
  const loaded = await load(first);
  if (!loaded.module) {
    say(`Cannot start the show: ${loaded.why}`, 'error', true);
    return;
  }
  show = loaded.module;
  await runShow(await timeline.load());
}

// The show from its start: the launcher or the program run= names, unseen
// up to frame `to` (-1: none). Its end is said unless a seek ended it.
let show = null;
async function runShow(to = seeking) {
  const mine = generation;
  seeking = to;
  over = false;
  result.ended = false;
  clock.start();
  const r = await new Program(first, show).run(null, now());
  if (mine !== generation) return;
  over = true;
  if (r.refused) say(`Cannot start the show: ${first} is not a program of this show (${r.refused})`, 'error', true);
  else {
    result.status = r.status;
    timeline.ended(say('The show has ended.', 'note', true));
  }
  result.ended = true;
  endShow(result);
}

play().finally(() => {
  if (show) return;
  result.ended = true;
  endShow(result);
});
