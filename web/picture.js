// picture.js: the page's picture, drawn in a worker of its own on the
// canvas the page hands over, so that a frame costs the page's own thread
// nothing but a message.
//
// The canvas holds the screen at the smallest size that gives the picture
// exactly; the page places and scales it (korvalin.js): integer and stretch
// hold the screen itself, scaled by the browser (nearest and linear), sharp
// the whole blocks that the browser's linear step then scales, crt the look
// at its place's own size. Only the 8x8 tiles whose colours changed are
// drawn, and nothing when nothing changed.
//
// From the page: {canvas, placement} once (the canvas and placement.wasm
// compiled), then {frame: {rgba, width, height}, number, scale, place} for
// each frame, drawn at this worker's next animation frame (a newer frame
// replaces one not yet drawn), or {scale, place, whole} to draw the last
// one again. To the page: {painted: number} when it is drawn.
'use strict';

let canvas = null, context = null;
let crt = null, started = null; // placement.wasm's exports (the CRT look), and its start
let next = null; // what to draw: a frame, its number and place
let last = null, lastNumber = 0; // the frame last drawn: {width, height}, its pixels in `drawn`
let whole = true; // the next draw draws everything
let asked = false; // an animation frame is asked for

onmessage = ({ data }) => {
  if (data.canvas) {
    canvas = data.canvas;
    context = canvas.getContext('2d');
    const wasi = {}; // as the page starts its modules: no system call is made
    for (const i of WebAssembly.Module.imports(data.placement)) wasi[i.name] = () => 52;
    started = WebAssembly.instantiate(data.placement, { wasi_snapshot_preview1: wasi }).then((instance) => {
      crt = instance.exports;
      if (crt._initialize) crt._initialize();
    });
    return;
  }
  whole = whole || Boolean(data.whole);
  if (data.frame && next && next.frame.rgba) postMessage({ spare: next.frame.rgba }, [next.frame.rgba]); // never drawn
  next = data.frame ? data : { ...data, frame: next ? next.frame : last, number: next ? next.number : lastNumber };
  if (!next.frame) return;
  if (!asked) {
    asked = true;
    requestAnimationFrame(draw);
  }
};

// What changed since the last draw: the source rectangles of the tiles
// whose colours changed, each run of them in a row of tiles as one; null
// when everything is to be drawn.
const Tile = 8;
let drawn = null; // the frame last drawn, as 32-bit pixels
function changedTiles(now, w, h) {
  const all = whole || !drawn || drawn.length !== now.length;
  if (all) drawn = new Uint32Array(now.length);
  const was = drawn;
  const areas = [];
  const across = Math.ceil(w / Tile);
  const dirty = new Uint8Array(across);
  for (let y0 = 0; y0 < h && !all; y0 += Tile) {
    const y1 = Math.min(h, y0 + Tile);
    dirty.fill(0);
    for (let i = y0 * w, end = y1 * w, x = 0; i < end; i++) {
      if (now[i] !== was[i]) dirty[(x / Tile) | 0] = 1;
      if (++x === w) x = 0;
    }
    for (let tx = 0; tx < across; tx++) {
      if (!dirty[tx]) continue;
      let end = tx + 1;
      while (end < across && dirty[end]) end++;
      areas.push({ x: tx * Tile, y: y0, w: Math.min(w, end * Tile) - tx * Tile, h: y1 - y0 });
      tx = end;
    }
  }
  drawn.set(now);
  return all ? null : areas;
}

function size(target, w, h) {
  if (target.width === w && target.height === h) return false;
  target.width = w;
  target.height = h;
  return true;
}

// The CRT look of the screen in w x h: the whole, or only the parts that
// read `areas` (the rest as last drawn).
function crtLook(rgba, sw, sh, w, h, areas) {
  // Each call may grow the module's memory: the views are made after it.
  const source = crt.korvalin_crt_source(sw, sh);
  new Uint8ClampedArray(crt.memory.buffer, source, sw * sh * 4).set(rgba);
  if (!areas) return context.putImageData(look(crt.korvalin_crt(sw, sh, w, h), w, h), 0, 0);
  for (const a of areas) {
    const at = crt.korvalin_crt_reach(a.x, a.y, a.x + a.w, a.y + a.h);
    if (!at) continue;
    const [x, y, rw, rh] = new Int32Array(crt.memory.buffer, at, 4);
    if (rw <= 0 || rh <= 0) continue;
    const drawn = crt.korvalin_crt_area(sw, sh, w, h, x, y, rw, rh);
    context.putImageData(look(drawn, w, h), 0, 0, x, y, rw, rh);
  }
  return undefined;
}
const look = (at, w, h) => new ImageData(new Uint8ClampedArray(crt.memory.buffer, at, w * h * 4), w, h);

function draw() {
  if (!crt) return started.then(() => requestAnimationFrame(draw)); // the first frames come early
  asked = false;
  const { frame, scale, place: r, number } = next;
  next = null;
  const { width: sw, height: sh } = frame;
  const pixels = new Uint8ClampedArray(frame === last ? drawn.buffer : frame.rgba);
  const image = new ImageData(pixels, sw, sh);
  if (scale === 'crt' ? size(canvas, r.w, r.h) : scale === 'sharp' ? size(canvas, r.bw, r.bh) : size(canvas, sw, sh))
    whole = true;
  const areas = changedTiles(new Uint32Array(pixels.buffer), sw, sh);
  whole = false;
  if (!areas || areas.length) {
    if (scale === 'crt') crtLook(pixels, sw, sh, r.w, r.h, areas);
    else if (scale === 'sharp') blocks(image, areas, r);
    else if (!areas) context.putImageData(image, 0, 0);
    else for (const a of areas) context.putImageData(image, 0, 0, a.x, a.y, a.w, a.h);
  }
  last = { width: sw, height: sh };
  lastNumber = number;
  // The frame's pixels are in `drawn` now: its buffer goes back for another.
  if (frame.rgba) postMessage({ painted: number, spare: frame.rgba }, [frame.rgba]);
  else postMessage({ painted: number });
}

// Sharp: the screen in whole blocks of nearest neighbour, each changed
// area put as its own blocks, so that the browser redraws only those.
let blocksMade = new Uint32Array(0); // the blocks of one area
function blocks(image, areas, r) {
  const { width: sw, height: sh } = image;
  const kx = r.bw / sw, ky = r.bh / sh;
  const screen = new Uint32Array(image.data.buffer, 0, sw * sh);
  for (const a of areas || [{ x: 0, y: 0, w: sw, h: sh }]) {
    const w = a.w * kx, h = a.h * ky;
    if (blocksMade.length < w * h) blocksMade = new Uint32Array(w * h);
    const out = blocksMade;
    for (let y = 0; y < a.h; y++) {
      const top = y * ky * w;
      for (let x = 0, i = (a.y + y) * sw + a.x, o = top; x < a.w; x++, i++)
        for (let k = 0, v = screen[i]; k < kx; k++) out[o++] = v;
      for (let j = 1; j < ky; j++) out.copyWithin(top + j * w, top, top + w);
    }
    context.putImageData(new ImageData(new Uint8ClampedArray(out.buffer, 0, w * h * 4), w, h), a.x * kx, a.y * ky);
  }
}
