// The page: one program (?program=pairmatch or ?program=popshift) in an 80x25 xterm.js terminal,
// with the image addon for popshift's sixel pictures (pairmatch shows none, so it loads none).
// The program's browser shell calls the Module.terminal* functions below; keys go to it as a
// terminal sends them, typed or from the on-screen keys of a touch screen.  The font is sized so
// that the whole 80x25 grid fits the window, again when the window or its pixel density changes.
// For tests and for embedding: window.term (the Terminal), window.waitingForKey,
// window.exitStatus, window.xtermInternals; and for the load benchmark the times of the first
// wait for a key, the last key and the last screen written (window.firstKeyWait, lastKeyAt,
// lastScreenAt, from performance.now()).
'use strict';

const programs = ['pairmatch', 'popshift'];
const program = new URLSearchParams(location.search).get('program');
const pictures = program === 'popshift';

// The console's sixteen display colours, so that anything drawn by palette looks as the programs
// mean it (they send 24-bit colour, which the terminal shows exactly anyway).
const palette = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500',
                 '#aaaaaa', '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff',
                 '#ffff55', '#ffffff'];
const theme = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
  black: palette[0], blue: palette[1], green: palette[2], cyan: palette[3], red: palette[4],
  magenta: palette[5], yellow: palette[6], white: palette[7], brightBlack: palette[8],
  brightBlue: palette[9], brightGreen: palette[10], brightCyan: palette[11],
  brightRed: palette[12], brightMagenta: palette[13], brightYellow: palette[14],
  brightWhite: palette[15],
};

// The two things the page needs that xterm.js keeps private, read here and nowhere else: the
// grid's size in CSS pixels as the renderer laid it out, and whether the cursor is hidden.  check()
// throws when an upgrade of xterm.js has moved either, so that the page test fails at once.
const xtermInternals = {
  grid(term) {
    const css = term._core._renderService.dimensions.css;
    return {width: css.canvas.width, height: css.canvas.height,
            cellWidth: css.cell.width, cellHeight: css.cell.height};
  },
  cursorHidden(term) { return term._core.coreService.isCursorHidden; },
  check(term) {
    const grid = this.grid(term);
    const numbers = Object.values(grid).every((n) => typeof n === 'number' && n > 0);
    if (!numbers || typeof this.cursorHidden(term) !== 'boolean') {
      throw new Error('xterm.js no longer has the render dimensions or the cursor state');
    }
  },
};
window.xtermInternals = xtermInternals;

function loadScript(source) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = source;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${source} did not load`));
    document.body.appendChild(script);
  });
}

// The program's script and, for pictures, the image addon: their downloads began in the page's
// head.
const programScript = !programs.includes(program) ? null : loadScript(`${program}.js`);
const addonScripts = pictures ? loadScript('vendor/addon-image.js') : Promise.resolve();

// The size of the font's 'W' at `size` CSS pixels, measured as xterm.js measures it (and kept:
// the fit asks for the same sizes again).
const metrics = new OffscreenCanvas(1, 1).getContext('2d');
const glyphs = new Map();
function glyph(size) {
  let found = glyphs.get(size);
  if (!found) {
    metrics.font = `${size}px monospace`;
    const m = metrics.measureText('W');
    found = {width: m.width, height: m.fontBoundingBoxAscent + m.fontBoundingBoxDescent};
    glyphs.set(size, found);
  }
  return found;
}

// The cells xterm.js lays out for font size `size` and line height `lineHeight` at device pixel
// ratio `dpr`, worked out as its renderer does: a cell is the glyph's width, and the glyph's
// height in whole device pixels times the line height, rounded down; the grid in CSS pixels is
// the device grid divided by the ratio, rounded.
function layout(size, lineHeight, dpr) {
  const {width, height} = glyph(size);
  const deviceHeight = Math.floor(Math.ceil(height * dpr) * lineHeight);
  const gridWidth = Math.round(width * dpr * 80 / dpr);
  const gridHeight = Math.round(deviceHeight * 25 / dpr);
  return {size, lineHeight, gridWidth, gridHeight, cellWidth: gridWidth / 80,
          cellHeight: gridHeight / 25};
}

// The font size whose glyph is `width` CSS pixels wide, to within what the grid's rounding
// absorbs (80 glyphs round to 80 * width), or null.  The glyph's width follows the font size in
// proportion, in steps (sizes are taken in 1/64 pixel) smaller than that window: the sizes next
// to the proportional one are tried.
function sizeForWidth(width) {
  const perPixel = glyph(64).width / 64;
  const near = Math.round(width / perPixel * 64);
  for (const step of [0, 1, -1, 2, -2, 3, -3]) {
    const size = (near + step) / 64;
    if (Math.round(glyph(size).width * 80) === width * 80) return size;
  }
  return null;
}

// Cells of whole CSS pixels at font size `size`: the line height that makes the cell's height
// a whole number of CSS pixels that is also a whole number of device pixels (the grid then
// divides evenly at this ratio), or null.
function wholeCells(size, dpr) {
  const deviceGlyph = Math.ceil(glyph(size).height * dpr);
  for (let height = Math.ceil(deviceGlyph / dpr - 1e-9); height < 4 * deviceGlyph; ++height) {
    const lineHeight = (Math.round(height * dpr) + 0.5) / deviceGlyph;
    if (lineHeight < 1) continue;
    const cells = layout(size, lineHeight, dpr);
    if (cells.gridWidth === 80 * Math.round(cells.cellWidth) && cells.gridHeight === 25 * height) {
      return cells;
    }
  }
  return null;
}

// The largest cells whose 80x25 grid fits `space`: its width, and its height too when the window
// is wider than it is tall.  Cells of whole CSS pixels and, where some fit, of whole device
// pixels too (at a ratio of 1.5 an even width, at 1.25 a multiple of 4): a picture sized by the
// cell size the terminal reports then covers the grid exactly at every device pixel ratio, cells
// meet on device pixels, and no glyph or picture pixel straddles two cells.
function bestCells(space, dpr = window.devicePixelRatio) {
  const wide = window.innerWidth > window.innerHeight;
  const fits = (cells) => cells.gridWidth <= space.width &&
                          (!wide || cells.gridHeight <= space.height);
  const onDevicePixels = (width) => Math.abs(width * dpr - Math.round(width * dpr)) < 1e-6;
  for (const strict of [true, false]) {
    for (let width = Math.min(40, Math.floor(space.width / 80)); width >= 2; --width) {
      if (strict && !onDevicePixels(width)) continue;
      const size = sizeForWidth(width);
      const cells = size === null ? null : wholeCells(size, dpr);
      if (cells && fits(cells)) return cells;
    }
  }
  return wholeCells(sizeForWidth(2) ?? 4, dpr) ?? layout(4, 1, dpr);
}

// The terminal's box moved down and right to the next place that is a whole device pixel and a
// whole layout unit (1/64 CSS pixel), so that its rows, whole device pixels high, meet on device
// pixels: no seam of the page shows between two rows.
function alignTerminal() {
  const terminal = document.getElementById('terminal');
  terminal.style.paddingTop = terminal.style.paddingLeft = '0px';
  const box = terminal.getBoundingClientRect();
  const dpr = window.devicePixelRatio;
  const gap = (at) => {
    for (let units = Math.ceil(at * 64 - 1e-6); units < at * 64 + 8 * 64; ++units) {
      const device = units / 64 * dpr;
      if (Math.abs(device - Math.round(device)) < 1e-6) return units / 64 - at;
    }
    return 0;
  };
  terminal.style.paddingTop = `${gap(box.top + window.scrollY)}px`;
  terminal.style.paddingLeft = `${gap(box.left + window.scrollX)}px`;
}

// The room the grid may take: the terminal's box's width, and the window's height below its top
// less what stands below it (beside it on a phone held sideways).
function room() {
  const terminal = document.getElementById('terminal');
  const style = getComputedStyle(document.body);
  const top = terminal.getBoundingClientRect().top + window.scrollY;
  const beside = getComputedStyle(document.getElementById('keys')).gridColumnStart === '2';
  const below = beside ? 0 :
      document.getElementById('keys').offsetHeight + document.getElementById('ended').offsetHeight;
  const left = parseFloat(terminal.style.paddingLeft) || 0;
  return {width: terminal.clientWidth - left,
          height: window.innerHeight - top - below - parseFloat(style.paddingBottom) -
              (parseFloat(terminal.style.paddingTop) || 0)};
}

// An 80x25 terminal with the font and line height of `cells`.
function openTerminal(element, cells) {
  const term = new Terminal({
    cols: 80, rows: 25, fontSize: cells.size, lineHeight: cells.lineHeight,
    fontFamily: 'monospace', theme, cursorBlink: false, allowProposedApi: true, scrollback: 0,
    windowOptions: {getCellSizePixels: true, getWinSizePixels: true},
  });
  if (pictures) term.loadAddon(new ImageAddon.ImageAddon({sixelSupport: true}));
  term.open(element);
  xtermInternals.check(term);
  return term;
}

// Sized again to the room there is now; the program hears of it when its cells changed.
let fitted = () => {};
let shownCells = null;
function fit(term) {
  alignTerminal();
  const cells = bestCells(room());
  if (term.options.fontSize !== cells.size) term.options.fontSize = cells.size;
  if (term.options.lineHeight !== cells.lineHeight) term.options.lineHeight = cells.lineHeight;
  const grid = xtermInternals.grid(term);
  const now = `${grid.cellWidth}x${grid.cellHeight}`;
  if (now !== shownCells) {
    shownCells = now;
    fitted();
  }
}

// Fitted again whenever the device pixel ratio changes (browser zoom, another monitor), after
// xterm.js has taken the new ratio.
function followDensity(term) {
  const query = matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
  query.addEventListener('change', () => {
    setTimeout(() => fit(term), 0);
    followDensity(term);
  }, {once: true});
}

// The keys a touch screen offers: those the current screen takes.  At a numeric entry the digits, the point, E, the minus sign, Backspace and Enter; at popshift's
// question Y and N; on pairmatch's title and pairings Space, on its results X; after a fatal stop
// one key for "Hit any key"; after the end none (the page offers "Start again").
const entryKeys = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', 'E', '-',
                   ['\u232b', '\x7f'], ['Enter', '\r']];
function screenHas(term, text) {
  for (let row = 0; row < term.rows; ++row) {
    if (term.buffer.active.getLine(row)?.translateToString(true).includes(text)) return true;
  }
  return false;
}
function keysFor(term, ended) {
  if (ended) return [];
  if (screenHas(term, 'Hit any key')) return [['Any key', '\r']];
  if (program === 'pairmatch') return screenHas(term, 'Press X') ? ['X'] : [['Space', ' ']];
  // popshift asks for its numbers until the question shows (it draws the entry's cursor itself).
  return screenHas(term, 'Continue (Y/N)?') ? ['Y', 'N'] : entryKeys;
}
let shownKeys = null;
let typeKeys = () => {};  // where the on-screen keys type
function showKeys(wanted) {
  const names = JSON.stringify(wanted);
  if (names === shownKeys) return;
  shownKeys = names;
  document.getElementById('keys').replaceChildren(...wanted.map((key) => {
    const [label, bytes] = Array.isArray(key) ? key : [key, key];
    const button = document.createElement('button');
    button.textContent = label;
    button.type = 'button';
    button.addEventListener('click', () => typeKeys(bytes));
    return button;
  }));
}

// What the terminal sent and the program has not read yet, as a queue of byte chunks, so that a
// paste of any size goes in without copying it byte by byte onto a stack.
class InputQueue {
  constructor() { this.chunks = []; this.length = 0; }
  push(bytes) {
    if (bytes.length === 0) return;
    this.chunks.push(bytes);
    this.length += bytes.length;
  }
  take(capacity) {
    const out = new Uint8Array(Math.min(capacity, this.length));
    let filled = 0;
    while (filled < out.length) {
      const chunk = this.chunks[0];
      const part = Math.min(chunk.length, out.length - filled);
      out.set(chunk.subarray(0, part), filled);
      filled += part;
      if (part === chunk.length) this.chunks.shift(); else this.chunks[0] = chunk.subarray(part);
    }
    this.length -= filled;
    return out;
  }
}

// One run of the program: the bytes the terminal sent and the program has not read, the wake-up
// of the program's wait, and the terminal once it is open.  The program starts as soon as its
// code is there, the terminal as soon as its scripts are: what the program writes before the
// terminal opens is kept and written then, and keys typed before it opens are kept in order.
class Session {
  constructor() {
    this.input = new InputQueue();
    this.wake = null;
    this.term = null;
    this.pending = [];
    this.waiting = false;
    this.keys = [];
  }
  arrived() {
    window.lastKeyAt = performance.now();
    window.waitingForKey = false;
    if (this.wake) this.wake();
  }
  // A key typed on the page before the terminal opened: printable characters, Enter, Backspace
  // and Escape, as a terminal sends them.
  keyBeforeOpen(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const named = {Enter: '\r', Backspace: '\x7f', Escape: '\x1b'}[event.key];
    if (named === undefined && event.key.length !== 1) return;
    event.preventDefault();
    this.input.push(new TextEncoder().encode(named ?? event.key));
    this.arrived();
  }
  attach(term) {
    const encoder = new TextEncoder();
    this.term = term;
    this.keys.push(term.onData((data) => {
      this.input.push(encoder.encode(data));
      this.arrived();
    }));
    this.keys.push(term.onBinary((data) => {
      const bytes = new Uint8Array(data.length);
      for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i) & 255;
      this.input.push(bytes);
      this.arrived();
    }));
    typeKeys = (bytes) => term.input(bytes, true);
    for (const bytes of this.pending.splice(0)) this.write(bytes);
    if (this.waiting) this.waitingForKey();
  }
  detach() {
    for (const key of this.keys.splice(0)) key.dispose();
  }
  write(bytes) {
    notePicture(bytes);
    this.term.write(bytes, () => {
      window.lastScreenAt = performance.now();
      this.refreshKeys?.();
    });
  }
  // The program waits for a key on a terminal that shows its screen.  For the load benchmark: the
  // first such wait, from the navigation's start; the screen reader's mirror of the screen is
  // built then, off the way to the first screen.
  waitingForKey() {
    window.waitingForKey = true;
    if (window.firstKeyWait === undefined) {
      window.firstKeyWait = performance.now();
      const term = this.term;
      setTimeout(() => { term.options.screenReaderMode = true; }, 0);
    }
  }
}

// For tests: the size of the last sixel picture the terminal was sent, from its raster
// attributes, and how many have come (window.lastPicture).
function notePicture(bytes) {
  for (let at = bytes.indexOf(0x1b); at >= 0; at = bytes.indexOf(0x1b, at + 1)) {
    if (bytes[at + 1] !== 0x50) continue;
    const head = String.fromCharCode(...bytes.subarray(at, at + 48));
    const raster = /^\x1bP[0-9;]*q"\d+;\d+;(\d+);(\d+)/.exec(head);
    if (raster) {
      window.lastPicture = {width: Number(raster[1]), height: Number(raster[2]),
                            count: (window.lastPicture?.count ?? 0) + 1};
    }
  }
}

function start(session) {
  let resized = false;
  let ended = false;
  session.refreshKeys = () => showKeys(keysFor(session.term, ended));
  fitted = () => {
    resized = true;
    if (session.wake) session.wake();
  };
  window.exitStatus = undefined;
  document.getElementById('ended').hidden = true;
  showKeys([]);
  const module = {
    // The page's terminal is always 80x25.
    terminalRows: () => 25,
    terminalColumns: () => 80,
    terminalWrite: (bytes) => {
      if (session.term) session.write(new Uint8Array(bytes)); else session.pending.push(new Uint8Array(bytes));
    },
    terminalTakeInput: (capacity) => session.input.take(capacity),
    terminalTakeResize: () => {
      const was = resized;
      resized = false;
      return was;
    },
    terminalWaitForInput: (milliseconds) => new Promise((resolve) => {
      if (session.input.length > 0 || resized) return resolve();
      session.waiting = true;
      if (session.term) session.waitingForKey();
      const done = () => {
        session.wake = null;
        session.waiting = false;
        resolve();
      };
      const timer = milliseconds >= 0 ? setTimeout(done, milliseconds) : 0;
      session.wake = () => {
        clearTimeout(timer);
        done();
      };
    }),
    terminalProgramEnded: (status, report) => {
      session.detach();
      ended = true;
      fitted = () => {};
      showKeys([]);
      window.waitingForKey = false;
      const term = session.term;
      // The terminal's own cursor has nothing to show any more: no box left where it stood.  The
      // status is told once the terminal has taken that.
      term.write('\x1b[?25l', () => {
        window.exitStatus = status;
      });
      term.blur();
      const how = status === 0 ? 'ended' : `stopped with status ${status}`;
      document.getElementById('ended-text').textContent =
          `${program} ${how}${report ? ': ' + report : ''}.`;
      document.getElementById('ended').hidden = false;
      document.getElementById('restart').focus();
    },
    // The code compiled while the page loaded (index.html): only instantiated here.
    instantiateWasm: (imports, receive) => {
      window.programCode.then((code) => WebAssembly.instantiate(code, imports)
                                            .then((instance) => receive(instance, code)));
      return {};
    },
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  };
  programScript.then(() => window[`start_${program}`](module));
}

if (!programs.includes(program)) {
  document.getElementById('choice').hidden = false;
} else {
  document.title = `${program}: ${program === 'pairmatch' ? 'the tournament' : 'the replicator dynamics'}`;
  document.getElementById('name').textContent = program;
  document.getElementById('back').hidden = false;
  document.body.classList.add('program');
  let session = new Session();
  const early = (event) => session.keyBeforeOpen(event);
  addEventListener('keydown', early);
  window.waitingForKey = false;
  start(session);
  // The terminal opens once the program has run to its first screen's bytes (its code is ready
  // first), so that the program's start and the terminal's take the main thread one after the
  // other, without a wait between them.
  Promise.all([addonScripts, programScript]).then(() => {
    alignTerminal();
    const term = openTerminal(document.getElementById('terminal'), bestCells(room()));
    removeEventListener('keydown', early);
    window.term = term;
    const grid = xtermInternals.grid(term);
    shownCells = `${grid.cellWidth}x${grid.cellHeight}`;
    addEventListener('resize', () => fit(term));
    followDensity(term);
    term.focus();
    session.attach(term);
    document.getElementById('restart').addEventListener('click', () => {
      term.reset();
      term.focus();
      session = new Session();
      start(session);
      session.attach(term);
    });
  });
}
