// timeline.js: the page's timeline: the bar under the canvas, the seeking
// commands and buttons, the speed, the #t= link and the status line.
//
// Every rule of time (which frame a time or a #t= means, where the parts
// are, their names, the speeds) is timeline.wasm's, built from device/;
// where a seek command goes is host.wasm's, the native host's rule, and
// which key gives it the command table's (korvalin.js maps keys to names).
// The seeking itself is korvalin.js's seek(); this file decides where to.
// Loaded before korvalin.js, whose functions it calls once the show runs.
//
// URL: #t=57.1, #t=0:57.1, #t=4000f, #t=cube (a part's first frame),
// #t=40,50 plays that range and stops; ?speed=1/2 (1/8 to 4).
'use strict';

const timeline = (() => {
  let t = null; // timeline.wasm's exports, once loaded
  let total = 0; // the show's frames
  let spans = [];
  let speed = 0; // log2 of the speed
  let clipEnd = -1; // the last frame of a #t= range, until it is reached
  let next = -1; // a seek asked for while one runs: the latest wins
  const $ = (id) => document.getElementById(id);
  const panel = $('timeline');

  const text = (at) => {
    const b = new Uint8Array(t.memory.buffer, at, 256);
    return new TextDecoder().decode(b.subarray(0, b.indexOf(0)));
  };
  const put = (s) => {
    const b = new Uint8Array(t.memory.buffer, t.korvalin_text(), 256);
    const bytes = new TextEncoder().encode(s).subarray(0, 255);
    b.set(bytes);
    b[bytes.length] = 0;
  };
  const clockText = (n) => text(t.korvalin_clock_text(n));
  const speedText = (log2) => text(t.korvalin_speed_text(log2)).replace('x', '×');
  const spanAt = (n) => spans[t.korvalin_span_at(n)];

  // The frame on screen, or the one a seek is going to.
  const here = () => (next >= 0 ? next : seeking >= 0 ? seeking : shownNumber);
  const active = () => t !== null;

  async function load() {
    if (testMode || params.get('run')) return -1;
    try {
      t = await loadModule('timeline.wasm');
    } catch (err) {
      t = null;
      say(`The timeline is not there: ${err.message}`);
      return -1;
    }
    total = t.korvalin_frames();
    for (let i = 0; i < t.korvalin_span_count(); i++) {
      const [program, first, last] = new Uint32Array(t.memory.buffer, t.korvalin_span(i), 3);
      spans.push({ program, first, last, title: text(t.korvalin_title(program)), name: text(t.korvalin_name(program)) });
    }
    build();
    if (params.has('speed')) {
      put(params.get('speed'));
      const s = t.korvalin_speed();
      if (s === 127) say(`speed=${params.get('speed')}: not a speed (${speeds().map(speedText).join(', ')})`);
      else setSpeed(s);
    }
    panel.hidden = false;
    $('about').hidden = false;
    const jump = `${host.korvalin_seek_jump_ms() / 1000} s`;
    $('back').textContent = `\u2212${jump}`;
    $('back').title = `${commandKeys('back')}: ${jump} back; ${commandKeys('forward')}: ${jump} on`;
    $('step').title += `; ${commandKeys('back_step')}: one back`;
    $('speed').title = `${commandKeys('slower')} ${commandKeys('faster')}: half and double speed`;
    document.querySelector('#bar .keys').append(' · ', hints([[['back', 'forward'], 'seek'], [['back_step'], 'step back'],
      [['to_start'], 'start'], [['slower', 'faster'], 'speed']]));
    return fragment();
  }

  // The frame the URL's #t= opens at (-1: none), and where a range ends.
  function fragment() {
    const item = location.hash.slice(1).split('&').find((p) => p.startsWith('t='));
    if (!item) return -1;
    put(decodeURIComponent(item.slice(2)));
    const at = t.korvalin_fragment();
    if (!at) {
      say(`The link's time is not one of the show's: ${text(t.korvalin_text())}`);
      return -1;
    }
    const [, first, last] = new Uint32Array(t.memory.buffer, at, 3);
    clipEnd = last === 0xffffffff ? -1 : Math.min(last, total - 1);
    return Math.min(first, total - 1);
  }

  // ---- the bar: the spans, named, the moment, the time ----

  function build() {
    const track = $('track');
    for (const s of spans) {
      const mark = document.createElement('div');
      mark.className = s.program ? `span${s.program % 2 ? ' odd' : ''}` : 'span pause';
      mark.style.left = `${(100 * s.first) / total}%`;
      mark.style.width = `${(100 * (s.last + 1 - s.first)) / total}%`;
      mark.title = s.program ? s.title : 'pause';
      if (s.program) mark.textContent = s.name;
      track.append(mark);
    }
    $('length').textContent = clockText(total - 1);
    for (const s of speeds()) $('speed').add(new Option(speedText(s), s, false, s === 0));
  }

  // The speeds, slowest first, as log2: from 1x down and up by the show's steps.
  function speeds() {
    let s = 0;
    while (t.korvalin_speed_step(s, -1) !== s) s = t.korvalin_speed_step(s, -1);
    const all = [s];
    while (t.korvalin_speed_step(s, 1) !== s) all.push((s = t.korvalin_speed_step(s, 1)));
    return all;
  }

  function frameAt(event) {
    const r = $('track').getBoundingClientRect();
    return Math.max(0, Math.min(total - 1, Math.floor(((event.clientX - r.left) / r.width) * total)));
  }

  // What is under the pointer on the bar: the span's name and its time.
  function preview(n, event) {
    const tip = $('tip');
    const r = $('track').getBoundingClientRect();
    tip.textContent = `${spanAt(n).title.split(' · ')[1] ?? 'pause'} ${clockText(n)}`;
    tip.hidden = false;
    const x = Math.max(0, Math.min(r.width - tip.offsetWidth, event.clientX - r.left - tip.offsetWidth / 2));
    tip.style.left = `${x}px`;
  }

  let dragging = false;
  function pointer(event) {
    if (!active()) return;
    const n = frameAt(event);
    if (event.type === 'pointerdown') {
      dragging = true;
      $('track').setPointerCapture(event.pointerId);
    }
    if (event.type === 'pointerup' || event.type === 'pointercancel') dragging = false;
    if (event.type === 'pointerleave' && !dragging) $('tip').hidden = true;
    else preview(n, event);
    if (dragging) go(n);
    if (event.type === 'pointerup' && event.pointerType !== 'mouse') $('tip').hidden = true;
  }

  // ---- seeks and the speed ----

  function go(to) {
    if (!active()) return;
    to = Math.max(0, Math.min(total - 1, to));
    if (seeking >= 0) next = to;
    else seek(to);
    status();
  }

  function arrived() {
    if (next < 0) return status();
    const to = next;
    next = -1;
    seek(to);
    return status();
  }

  function setSpeed(log2) {
    speed = log2;
    clock.setRate(2 ** log2);
    arm();
    $('speed').value = log2;
    status();
  }

  function nextPart() {
    const to = t.korvalin_next_part(here());
    if (to < total) go(to);
    else endPart(); // the last part: the show ends, as n ends it
  }

  function togglePause() {
    if (over) go(0);
    else pause();
    status();
  }

  // ---- what the page says about the moment ----

  // The moment and the time change on the page only when they move a
  // device pixel or a tenth of a second, and while the show plays at most
  // every PutEvery ms: each change costs the page a frame of its own. The
  // moment moves by a transform, which the compositor alone redraws.
  // The pixel ratio is read each time: it changes without the track's size
  // (a window moved to another screen), and then the moment is placed again.
  const PutEvery = 250;
  let lastSpan = null, lastPlace = '', lastTime = '', lastShown = 0, putAt = -Infinity;
  let trackWidth = 0; // CSS pixels
  function moment(n) {
    const r = devicePixelRatio;
    const at = `translateX(${Math.round(((n + 0.5) * trackWidth * r) / total) / r}px)`;
    if (at !== lastPlace) $('moment').style.transform = lastPlace = at;
  }
  function putMoment(n) {
    putAt = now();
    moment(n);
    const time = clockText(n);
    if (time !== lastTime) $('time').textContent = lastTime = time;
  }
  new ResizeObserver(() => {
    trackWidth = $('track').clientWidth;
    if (active()) moment(lastShown);
  }).observe($('track'));
  (function onRatioChange() {
    matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
      if (active()) moment(lastShown);
      onRatioChange();
    }, { once: true });
  })();
  function shown(n) {
    if (!active()) return;
    const s = spanAt(n);
    lastShown = n;
    if (held() || seeking >= 0 || now() - putAt >= PutEvery) putMoment(n);
    if (s !== lastSpan) {
      lastSpan = s;
      $('part').textContent = s.program ? s.title : 'pause';
    }
    if (clipEnd >= 0 && n >= clipEnd && seeking < 0) {
      clipEnd = -1;
      if (!held()) pause();
    }
    if (held() || seeking >= 0) status();
  }

  // While paused or seeking: the program on screen, the frame, the time
  // and the speed.
  function status() {
    if (!active()) return;
    putMoment(lastShown); // the frame on screen, as it stands
    const line = $('status');
    const n = here();
    const busy = seeking >= 0 || next >= 0;
    line.hidden = !(held() || busy);
    document.body.classList.toggle('seeking', busy);
    $('play').textContent = over ? 'Play again' : held() ? 'Play' : 'Pause';
    if (line.hidden) return;
    const s = spanAt(n);
    line.textContent = `${busy ? 'seeking' : 'paused'} · ${s.program ? s.title : 'pause'} · frame ${n} · ` +
      `${clockText(n)} · ${speedText(speed)}`;
  }

  function ended(line) {
    status();
    if (!active() || !line) return;
    const again = document.createElement('button');
    again.textContent = 'Play again';
    again.addEventListener('click', () => go(0));
    line.append(' ', again);
  }

  // A link to the moment on screen: exact to the frame while paused, its
  // time while it plays. The address bar takes it too, only now.
  async function link() {
    const n = here();
    const when = held() || over ? `${n}f` : text(t.korvalin_seconds_text(n));
    const url = `${location.origin}${location.pathname}${location.search}#t=${when}`;
    history.replaceState(null, '', url);
    try {
      await navigator.clipboard.writeText(url);
      say(`Link copied: ${url}`, 'note');
    } catch (err) {
      say(`Link: ${url}`, 'note');
    }
  }

  // ---- the table's commands that move in time, buttons, taps ----

  // What each does here, given its number in the table; korvalin.js gives
  // them their keys.
  const seekBy = (c) => go(host.korvalin_seek(c, here(), total));
  const commands = {
    back: seekBy, forward: seekBy, back_step: seekBy, to_start: seekBy,
    slower: () => setSpeed(t.korvalin_speed_step(speed, -1)),
    faster: () => setSpeed(t.korvalin_speed_step(speed, 1)),
    next_part: nextPart,
  };
  window.addEventListener('hashchange', () => {
    if (!active()) return;
    const to = fragment();
    if (to >= 0) go(to);
  });
  for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'pointerleave'])
    $('track').addEventListener(type, pointer);
  $('screen').addEventListener('click', () => active() && togglePause());
  $('restart').addEventListener('click', () => obey(command('to_start')));
  $('back').addEventListener('click', () => obey(command('back')));
  $('play').addEventListener('click', togglePause);
  $('step').addEventListener('click', () => (held() ? step() : togglePause()));
  $('next').addEventListener('click', nextPart);
  $('link').addEventListener('click', link);
  $('speed').addEventListener('change', () => {
    setSpeed(Number($('speed').value));
    $('speed').blur(); // the keys go back to the show
  });

  return {
    load, shown, arrived, ended, status, commands, active,
    title: (owner) => (active() ? (put(owner), text(t.korvalin_title_of())) : owner),
    sameSpan: (a, b) => active() && t.korvalin_span_at(a) === t.korvalin_span_at(b),
  };
})();
