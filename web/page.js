//# allFunctionsCalledOnLoad
// The page: one program (?program=pairmatch or ?program=popshift) in an 80x25 xterm.js terminal,
// with the image addon for popshift's sixel pictures (pairmatch shows none, so it loads none).
// The program's browser shell calls the Module.terminal* functions below; keys go to it as a
// terminal sends them, typed or from the on-screen keys of a touch screen.  The page's own font
// is sized so that the whole 80x25 grid fits the window in cells of whole device pixels, again
// when the window or its pixel density changes.  A program that does not load is said so.  The
// keys of a link to a run (run_link.js) are typed once the terminal is open, and the program's
// entries go to run_link.js, which offers the link to popshift's run after it.  After a run the
// page also offers to keep what it left: popshift's chart as a picture, pairmatch's table as text.
// For tests and for embedding: window.term (the Terminal), window.waitingForKey,
// window.exitStatus, window.loadError, window.xtermInternals, window.lastPicture; and for the
// load benchmark the times of the first
// wait for a key, the last key and the last screen written (window.firstKeyWait, lastKeyAt,
// lastScreenAt, from performance.now()).
// The first line has the browser compile all of the script's functions while it downloads, off
// the main thread, where each would otherwise be compiled at its first call, on the page's way to
// the first wait for a key: nearly all of them run at the start.
'use strict';

const programs = ['pairmatch', 'popshift'];
const program = new URLSearchParams(location.search).get('program');
const pictures = program === 'popshift';
// What the page's link asks to have typed (run_link.js): typed once the terminal is open, or
// refused with a word in the page.
const linked = runLink.read(location.search, program, programs);
if (linked.refusal) runLink.say(linked.refusal);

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

// The renderer's mark of a plain glyph not measured yet, in its table of their advances.
const unmeasured = -9999;

// What the page needs of xterm.js's private parts, read and changed here and nowhere else: the
// grid's size in CSS pixels as the renderer laid it out, whether the cursor is hidden, the grid's
// CSS size kept exact, and the image addon's pictures in device pixels.  check() throws when an
// upgrade of xterm.js has moved any of them, so that the page test fails at once.
const xtermInternals = {
  // Set once the terminal has opened and taken the program's first bytes (see keepGridExact).
  opened: false,
  grid(term) {
    const css = term._core._renderService.dimensions.css;
    return {width: css.canvas.width, height: css.canvas.height,
            cellWidth: css.cell.width, cellHeight: css.cell.height};
  },
  cursorHidden(term) { return term._core.coreService.isCursorHidden; },
  // The renderer rounds the grid's CSS size to whole CSS pixels, which at a ratio such as 2.625
  // puts the cells off the device's pixels and the text out of step with a picture: the cells
  // are kept whole device pixels and the grid exactly their sum, in CSS pixels as they come.
  // The cells the page chose (bestCells), in device pixels; the renderer's own, which follow the
  // glyph's width, where none is chosen yet.
  wanted: null,
  // Set up before the terminal opens: the renderer is changed as it is made, so that the terminal
  // lays its rows out and measures its glyphs once as it opens, and not again after.
  keepGridExact(term) {
    const core = term._core;
    const make = core._createRenderer;
    if (typeof make !== 'function') throw new Error('xterm.js no longer makes its renderer');
    core._createRenderer = function exactRenderer() {
      const renderer = make.call(this);
      xtermInternals.exactDimensions(renderer, term);
      xtermInternals.exactMeasure(renderer);
      return renderer;
    };
  },
  exactDimensions(renderer, term) {
    const update = renderer._updateDimensions;
    const wanted = () => this.wanted;
    renderer._updateDimensions = function exactDimensions() {
      update.call(this);
      const {device, css} = this.dimensions;
      const dpr = window.devicePixelRatio;
      device.cell.width = wanted()?.deviceWidth ?? Math.round(device.cell.width);
      device.cell.height = wanted()?.deviceHeight ?? Math.round(device.cell.height);
      device.canvas.width = device.cell.width * term.cols;
      device.canvas.height = device.cell.height * term.rows;
      css.canvas.width = device.canvas.width / dpr;
      css.canvas.height = device.canvas.height / dpr;
      css.cell.width = device.cell.width / dpr;
      css.cell.height = device.cell.height / dpr;
      // Layout keeps lengths in 64ths of a CSS pixel, so rows one after the other would stray
      // from the device's pixels by a fraction of one, and the browser blends the row's edge
      // with the black under it, a seam: each row is moved to its place instead, and reaches a
      // pixel into the next, which is drawn over it, and a pixel past the right edge; the rows'
      // box cuts off what reaches out of the grid (a device pixel out, so that the grid's last
      // device pixels are inside the cut wherever the browser rounds it).
      const pixel = 1 / dpr;
      Object.assign(this._rowContainer.style, {position: 'relative', overflow: 'hidden',
                                               width: `${css.canvas.width + pixel}px`,
                                               height: `${css.canvas.height + pixel}px`});
      this._rowElements.forEach((row, index) => {
        Object.assign(row.style, {width: `${css.canvas.width + 1}px`,
                                  height: `${css.cell.height + 1}px`,
                                  lineHeight: `${css.cell.height}px`, position: 'absolute',
                                  top: '0px', transform: `translateY(${index * css.cell.height}px)`});
      });
      this._screenElement.style.width = `${css.canvas.width}px`;
      this._screenElement.style.height = `${css.canvas.height}px`;
      // A picture's canvas is as many pixels as the picture; it is scaled to the grid's size.
      this._screenElement.style.setProperty('--picture-scale',
                                            `${pictureScale(device.cell.width) / dpr}`);
    };
  },
  // The renderer spaces the text by its measure of each glyph's advance, taken from a whole
  // number of CSS pixels over 32 glyphs: a 32nd of a pixel off, which over a row puts the
  // text device pixels off its cells.  The advance is measured to the layout's precision.
  // Each measure is a layout of its own, a fraction of a millisecond, and a first screen asks
  // for some fifty glyphs one by one: once the terminal has opened (the few it measures as it
  // opens are on the way to the program's first wait) the plain glyphs of printable ASCII are
  // measured together, in one layout, into the renderer's table of those (which it empties
  // whenever the font changes).
  exactMeasure(renderer) {
    const widths = renderer._widthCache;
    const advance = (element) => element.getBoundingClientRect().width / 32;
    widths._measure = function exactMeasure(text, variant) {
      const element = this._measureElements[variant];
      const code = text.length === 1 ? text.charCodeAt(0) : 0;
      if (!xtermInternals.opened || variant !== 0 || code < 32 || code > 126) {
        element.textContent = text.repeat(32);
        return advance(element);
      }
      const spans = [];
      for (let c = 32; c <= 126; ++c) {
        if (c !== code && this._flat[c] !== unmeasured) continue;
        const span = element.cloneNode();
        span.textContent = String.fromCharCode(c).repeat(32);
        element.parentNode.appendChild(span);
        spans.push([c, span]);
      }
      let asked = 0;
      for (const [c, span] of spans) {
        const width = advance(span);
        // As the renderer keeps them: a glyph measured as nothing (no font yet) is asked again.
        if (width > 0) this._flat[c] = width;
        if (c === code) asked = width;
      }
      for (const [, span] of spans) span.remove();
      return asked;
    };
  },
  // The image addon lays pictures out in CSS pixels, which at ratios other than 1 and 2 are no
  // whole number of the screen's: it is given the grid in picture pixels instead (a whole number
  // of device pixels each way), so that a picture's pixel is a square of the screen's and its
  // canvas (page.css stretches it over the grid) as sharp as the text.
  picturesInDevicePixels(addon, term) {
    Object.defineProperty(addon._renderer, 'dimensions', {get: () => {
      const dimensions = term._core._renderService.dimensions;
      const cell = this.pictureCells(term);
      return {...dimensions, css: {cell, canvas: {width: cell.width * term.cols,
                                                  height: cell.height * term.rows}}};
    }});
  },
  // The cell in picture pixels, the size the program is told.
  pictureCells(term) {
    const device = term._core._renderService.dimensions.device;
    const scale = pictureScale(device.cell.width);
    return {width: Math.floor(device.cell.width / scale),
            height: Math.floor(device.cell.height / scale)};
  },
  check(term, addon) {
    const grid = this.grid(term);
    const numbers = Object.values(grid).every((n) => typeof n === 'number' && n > 0);
    const renderer = term._core._renderService._renderer?.value;
    if (!numbers || typeof this.cursorHidden(term) !== 'boolean' ||
        renderer?._updateDimensions?.name !== 'exactDimensions' || !renderer._rowElements ||
        renderer._widthCache?._measure?.name !== 'exactMeasure' ||
        !(renderer._widthCache._flat instanceof Float32Array) ||
        renderer._widthCache._flat[0] !== unmeasured ||
        !renderer._screenElement || (addon && !('dimensions' in (addon._renderer ?? {})))) {
      throw new Error('xterm.js no longer has the render dimensions or the cursor state');
    }
  },
};
window.xtermInternals = xtermInternals;

// The program's script and the terminal's (with the image addon for pictures), each run as soon
// as it has come (index.html).
const programScript = window.programScript ?? null;
const terminalScripts = window.terminalScripts ?? null;

// The page's own font (page.css; served with the site), so that the cells are the same on every
// machine whatever its `monospace`.
const fontFamily = '"ipd mono"';

// The font's glyph at `size` CSS pixels, measured as xterm.js measures it: the advance of 'W' and
// the height of the font's line box (kept: the fit asks for the same sizes again).
const metrics = new OffscreenCanvas(1, 1).getContext('2d');
const glyphs = new Map();
function glyph(size) {
  let found = glyphs.get(size);
  if (!found) {
    metrics.font = `${size}px ${fontFamily}`;
    const m = metrics.measureText('W');
    found = {width: m.width, height: m.fontBoundingBoxAscent + m.fontBoundingBoxDescent};
    glyphs.set(size, found);
  }
  return found;
}

// The device pixel ratios of the screens people have, over which one window's grid keeps one size.
const commonRatios = [1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.625, 2.75, 3, 3.5];
// How far the grid's size may stray at another ratio: each within 7% of the middle.
const sizeTolerance = 0.07;

// Pictures are made with cells at most this many of their pixels wide: past it a picture pixel is
// a square of 2, 3 or more device pixels, so that pictures stay as small as the screen needs.
const widestPictureCell = 16;
// The device pixels a picture's pixel takes, each way, with cells `deviceWidth` wide.
const pictureScale = (deviceWidth) => Math.ceil(deviceWidth / widestPictureCell);

// The width in device pixels of a cell at most `most` CSS pixels wide at ratio `dpr`: whole
// device pixels, and a whole number of picture pixels.
function deviceCellWidth(most, dpr) {
  const width = Math.max(2, Math.floor(most * dpr + 1e-9));
  const scale = pictureScale(width);
  return Math.floor(width / scale) * scale;
}
const cellWidthAt = (most, dpr) => deviceCellWidth(most, dpr) / dpr;

// The largest cell width up to `most` at which the grid has nearly one size at every common
// ratio: a cell of whole device pixels is up to a device pixel narrower than `most`, which at a
// ratio of 1 on a phone is a fifth of the cell, so `most` gives way until the sizes agree.
function commonCellWidth(most) {
  const candidates = new Set([most]);
  for (const dpr of commonRatios) {
    for (let k = Math.floor(most * dpr + 1e-9); k >= 2 && k > (most - 2) * dpr; --k) {
      candidates.add(k / dpr);
    }
  }
  for (const width of [...candidates].sort((a, b) => b - a)) {
    const sizes = commonRatios.map((dpr) => cellWidthAt(width, dpr));
    const low = Math.min(...sizes), high = Math.max(...sizes);
    if ((high - low) / (high + low) <= sizeTolerance) return width;
  }
  return most;
}

// The cells of `deviceWidth` device pixels at ratio `dpr`, twice as high as wide: the font size
// whose glyph is that wide, and the line height that makes the cell that high, as xterm.js works
// the height out: the glyph's height in whole device pixels times the line height, rounded down.
// Where the browser rounds the font's line box up past the cell's height, the cell grows to it
// when that strays from the shape by 4% at most, and the font is made a little smaller when
// more (the renderer spaces the glyphs out to the cells).
function cellsOf(deviceWidth, dpr) {
  const perPixel = glyph(64).width / 64;
  let size = deviceWidth / dpr / perPixel;
  const boxOf = (at) => Math.ceil(glyph(at).height * dpr - 1e-9);
  if (boxOf(size) > 2 * deviceWidth * 1.04) {
    for (let step = 0; step < 64 && boxOf(size) > 2 * deviceWidth; ++step) {
      size = Math.floor(size * 64 - 1) / 64;
    }
  }
  const deviceGlyph = Math.ceil(glyph(size).height * dpr - 1e-9);
  const scale = pictureScale(deviceWidth);
  const deviceHeight = Math.ceil(Math.max(2 * deviceWidth, deviceGlyph) / scale) * scale;
  return {size, lineHeight: (deviceHeight + 0.5) / deviceGlyph, deviceWidth, deviceHeight,
          cellWidth: deviceWidth / dpr, cellHeight: deviceHeight / dpr};
}

// The largest cells whose 80x25 grid fits `space` (its width, and its height too when the window
// is wider than it is tall), of whole device pixels, so that text, frame and pictures meet on the
// device's pixels; and of nearly the same CSS size at every device pixel ratio.
function bestCells(space, dpr = window.devicePixelRatio) {
  const wide = window.innerWidth > window.innerHeight;
  const most = Math.min(space.width / 80, wide ? space.height / 50 : Infinity);
  return cellsOf(deviceCellWidth(commonCellWidth(most), dpr), dpr);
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
      document.getElementById('keys').offsetHeight + document.getElementById('ended').offsetHeight +
          document.getElementById('run-link').offsetHeight;
  const left = parseFloat(terminal.style.paddingLeft) || 0;
  return {width: terminal.clientWidth - left,
          height: window.innerHeight - top - below - parseFloat(style.paddingBottom) -
              (parseFloat(terminal.style.paddingTop) || 0)};
}

// An 80x25 terminal with the font and line height of `cells`.  It tells the program the cell
// and window sizes in the pixels of the pictures it shows.
function openTerminal(element, cells) {
  const term = new Terminal({
    cols: 80, rows: 25, fontSize: cells.size, lineHeight: cells.lineHeight, fontFamily, theme,
    cursorBlink: false, allowProposedApi: true, scrollback: 0,
  });
  const addon = pictures ? new ImageAddon.ImageAddon({sixelSupport: true}) : null;
  if (addon) term.loadAddon(addon);
  xtermInternals.keepGridExact(term);
  term.open(element);
  xtermInternals.check(term, addon);
  if (addon) xtermInternals.picturesInDevicePixels(addon, term);
  term.parser.registerCsiHandler({final: 't'}, (params) => {
    const cell = xtermInternals.pictureCells(term);
    if (params.length !== 1 || (params[0] !== 14 && params[0] !== 16)) return false;
    const reply = params[0] === 16 ? `6;${cell.height};${cell.width}` :
        `4;${cell.height * term.rows};${cell.width * term.cols}`;
    term.input(`\x1b[${reply}t`, false);
    return true;
  });
  return term;
}

// Sized again to the room there is now; the program hears of it when its cells changed.
let fitted = () => {};
let shownCells = null;
function fit(term) {
  alignTerminal();
  const cells = bestCells(room());
  xtermInternals.wanted = cells;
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

// What the terminal sent and the program has not read yet, as a queue of key events (each one
// key, one reply or one paste, as xterm.js gave it), so that a paste of any size goes in without
// copying it byte by byte onto a stack, and the program reads one event at a time, with the
// boundaries it was typed with.
class InputQueue {
  constructor() { this.chunks = []; this.length = 0; }
  push(bytes) {
    if (bytes.length === 0) return;
    this.chunks.push(bytes);
    this.length += bytes.length;
  }
  // The next event's first `capacity` bytes at most.
  take(capacity) {
    if (this.length === 0 || capacity <= 0) return new Uint8Array(0);
    const chunk = this.chunks[0];
    const out = chunk.subarray(0, Math.min(capacity, chunk.length));
    if (out.length === chunk.length) this.chunks.shift(); else this.chunks[0] = chunk.subarray(out.length);
    this.length -= out.length;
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
    // The link's keys, as the terminal sends typed keys: one event each, in order.
    for (const key of linked.keys.splice(0)) typeKeys(key);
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
// attributes, how many have come and the widest yet (window.lastPicture).
function notePicture(bytes) {
  for (let at = bytes.indexOf(0x1b); at >= 0; at = bytes.indexOf(0x1b, at + 1)) {
    if (bytes[at + 1] !== 0x50) continue;
    const head = String.fromCharCode(...bytes.subarray(at, at + 48));
    const raster = /^\x1bP[0-9;]*q"\d+;\d+;(\d+);(\d+)/.exec(head);
    if (raster) {
      const width = Number(raster[1]);
      window.lastPicture = {width, height: Number(raster[2]),
                            count: (window.lastPicture?.count ?? 0) + 1,
                            widest: Math.max(width, window.lastPicture?.widest ?? 0)};
    }
  }
}

// What a run leaves to keep: after a popshift run its chart, the canvas's own 640x350 pixels in
// its display colours as a PNG file ("Save picture"); on pairmatch's results page the table as
// the program leaves it at its end, as text on the clipboard ("Copy results").  Each button shows
// only where it applies (hidden, it keeps its place, so that the grid never moves), takes the
// canvas and the text from the program's own console, and leaves the keyboard's focus and every
// key to the terminal.
const kept = {
  // pairmatch's table, taken once its results screen shows: the program has ended by the time
  // it is copied from the screen that stays.
  results: null,
  current: () => ({module: null, ended: true, term: null}),
  button: () => document.getElementById(pictures ? 'save-picture' : 'copy-results'),
  said(text) { document.getElementById('kept-said').textContent = text; },
  offer(shown) {
    this.button().classList.toggle('off', !shown);
    if (!shown) this.said('');
  },
  // Whether the screen now is one to keep from, taking pairmatch's table when it first shows, or
  // at the program's normal end (after the results, as its last screen) where keys typed ahead
  // ended it before the page saw the results screen.  `module` is the program's, which still
  // answers while it tells the page of its end.
  applies(term, module, ended, status) {
    if (pictures) return !ended && screenHas(term, 'Continue (Y/N)?');
    const atResults = ended ? status === 0 : screenHas(term, 'Press X');
    if (this.results === null && atResults) {
      module.terminalTakeResults = (text) => { this.results = text; };
      module._pageSendResults();
    }
    return this.results !== null;
  },
  // The page's part of a new run: nothing kept yet, nothing offered.
  reset() {
    this.results = null;
    const box = document.getElementById('results-text');
    if (box) box.hidden = true;
    this.offer(false);
  },
};

// The canvas as the program holds it now, drawn pixel for pixel on a canvas of the page's and
// downloaded as a PNG file.
function savePicture(module) {
  let taken = null;
  module.terminalTakeCanvas = (colours, pixels) => { taken = {colours, pixels}; };
  module._pageSendCanvas();
  const width = 640;
  const height = 350;
  if (taken?.pixels.length !== width * height) return;
  const picture = document.createElement('canvas');
  picture.width = width;
  picture.height = height;
  const context = picture.getContext('2d');
  const image = context.createImageData(width, height);
  taken.pixels.forEach((number, at) => {
    image.data.set(taken.colours.subarray(3 * (number & 15), 3 * (number & 15) + 3), 4 * at);
    image.data[4 * at + 3] = 255;
  });
  context.putImageData(image, 0, 0);
  picture.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'popshift-chart.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }, 'image/png');
}

// The box of the text, made at its first use: a text field in the page as it loads would have the
// browser look at it (for filling forms in) once the page is parsed, a layout of the page of its
// own on the way to the first wait for a key.
function resultsBox() {
  let box = document.getElementById('results-text');
  if (!box) {
    box = document.createElement('textarea');
    Object.assign(box, {id: 'results-text', hidden: true, readOnly: true, rows: 18, cols: 80});
    box.setAttribute('aria-label', 'the results');
    document.body.appendChild(box);
  }
  return box;
}

// The text on the clipboard; where the browser offers no clipboard to the page (an older browser,
// a page not served securely) or refuses it, copied from a box of the text selected, and where
// that fails too, the box stays for the text to be copied by hand.
async function copyResults(text) {
  if (typeof navigator.clipboard?.writeText === 'function') {
    try {
      await navigator.clipboard.writeText(text);
      kept.said('Copied.');
      return;
    } catch (error) {
      console.warn(`The clipboard refused the results: ${error.message}`);
    }
  }
  const box = resultsBox();
  box.value = text;
  box.hidden = false;
  box.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  box.hidden = copied;
  kept.said(copied ? 'Copied.' : 'Select the text below to copy it.');
}

// The buttons' work, for the run kept.current() gives: {module, ended, term}.  A press with the
// pointer leaves the focus where it was, and it goes back there after the work (the box of a copy
// takes it for a moment); a press from the keyboard gives it back to a running program.
function keepButtons() {
  for (const id of ['save-picture', 'copy-results']) {
    const button = document.getElementById(id);
    button.hidden = button !== kept.button();
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      const {module, ended, term} = kept.current();
      if (button.classList.contains('off')) return;
      const before = document.activeElement;
      const done = pictures ? Promise.resolve(savePicture(module)) : copyResults(kept.results);
      done.finally(() => {
        if (before !== button) before?.focus();
        else if (!ended) term.focus();
      });
    });
  }
  document.getElementById('kept').hidden = false;
}

function start(session) {
  let resized = false;
  let ended = false;
  session.refreshKeys = () => {
    showKeys(keysFor(session.term, ended));
    kept.offer(kept.applies(session.term, module, ended));
    if (program === 'popshift') runLink.followScreen((text) => screenHas(session.term, text));
  };
  kept.current = () => ({module, ended, term: session.term});
  runLink.forget();
  fitted = () => {
    resized = true;
    if (session.wake) session.wake();
  };
  window.exitStatus = undefined;
  document.getElementById('ended').hidden = true;
  showKeys([]);
  kept.reset();
  const module = {
    // The page's terminal is always 80x25.
    terminalRows: () => 25,
    terminalColumns: () => 80,
    terminalOpen: () => session.term !== null,
    terminalWrite: (bytes) => {
      if (session.term) session.write(new Uint8Array(bytes)); else session.pending.push(new Uint8Array(bytes));
    },
    terminalTakeInput: (capacity) => session.input.take(capacity),
    terminalTakeResize: () => {
      const was = resized;
      resized = false;
      return was;
    },
    terminalWaitForInput: (milliseconds, timeOnly) => new Promise((resolve) => {
      if (timeOnly) return setTimeout(resolve, milliseconds);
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
    terminalEntryRead: (prompt, value) => runLink.noteEntry(prompt, value),
    terminalProgramEnded: (status, report) => {
      session.detach();
      ended = true;
      fitted = () => {};
      showKeys([]);
      kept.offer(kept.applies(session.term, module, true, status));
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
                                            .then((instance) => receive(instance, code)))
          .catch(couldNotLoad);
      return {};
    },
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  };
  programScript.then(() => window[`start_${program}`](module)).catch(couldNotLoad);
}

// A file of the program that did not come or does not run (a broken link, a wasm the browser
// cannot compile): said in the page, with a way to try again, and not only in the console.
let loadFailed = false;
function couldNotLoad(error) {
  console.error(error);
  if (loadFailed) return;
  loadFailed = true;
  window.loadError = error.message;
  document.getElementById('failed-text').textContent =
      `${program} could not load (${error.message}).`;
  document.getElementById('failed').hidden = false;
  document.getElementById('retry').focus();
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
  document.getElementById('retry').addEventListener('click', () => location.reload());
  keepButtons();
  start(session);
  // The terminal opens as soon as its scripts and the font are there; the program has mostly run
  // to its first wait by then, in the time the terminal's scripts took to come.
  Promise.all([terminalScripts, document.fonts.load(`16px ${fontFamily}`)]).then(() => {
    if (loadFailed) return;
    alignTerminal();
    const cells = bestCells(room());
    xtermInternals.wanted = cells;
    const term = openTerminal(document.getElementById('terminal'), cells);
    removeEventListener('keydown', early);
    window.term = term;
    const grid = xtermInternals.grid(term);
    shownCells = `${grid.cellWidth}x${grid.cellHeight}`;
    addEventListener('resize', () => fit(term));
    followDensity(term);
    term.focus();
    session.attach(term);
    xtermInternals.opened = true;
    document.getElementById('restart').addEventListener('click', () => {
      term.reset();
      term.focus();
      session = new Session();
      start(session);
      session.attach(term);
    });
  }).catch(couldNotLoad);
}

// The site kept for visits with no network (service-worker.js), where the browser can: not on a
// file: URL nor, in some browsers, in a private window, and a failure there never stops the page.
// Registered once the page has all its files (the program's code among them, fetched beside the
// load), so that a new version, told then that it may take over, never serves half of a page.
function keepSite() {
  let workers;
  try {
    workers = navigator.serviceWorker;
  } catch {
    return;
  }
  if (!workers) return;
  const takeOver = (worker) => worker?.postMessage('take over');
  workers.register('service-worker.js').then((registration) => {
    // A kept site looks for a new version at every load.
    if (registration.active) registration.update().catch(() => {});
    takeOver(registration.waiting);
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker?.addEventListener('statechange', () => {
        if (worker.state === 'installed') takeOver(worker);
      });
    });
  }).catch((error) => console.warn(`The site is not kept for offline use: ${error.message}`));
}
addEventListener('load', () => {
  Promise.resolve(window.programCode).catch(() => {}).then(keepSite);
});
