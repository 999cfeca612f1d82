// The page: one program (?program=pairmatch or ?program=popshift) in an 80x25 xterm.js terminal,
// with the image and canvas addons for popshift's sixel pictures (pairmatch shows none, so it
// loads neither).  The program's browser shell calls the Module.terminal* functions below; keys go
// to it as a terminal sends them, typed or from the on-screen keys of a touch screen.  The font is
// sized so that the whole 80x25 grid fits the window.  For tests and for embedding: window.term
// (the Terminal), window.waitingForKey, window.exitStatus; and for the load benchmark the times of
// the first wait for a key, the last key and the last screen written (window.firstKeyWait,
// lastKeyAt, lastScreenAt, from performance.now()).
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

function loadScript(source) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = source;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${source} did not load`));
    document.body.appendChild(script);
  });
}

// The program's script and, for pictures, the addons: their downloads began in the page's head.
const programScript = !programs.includes(program) ? null : loadScript(`${program}.js`);
const addonScripts = pictures ?
    Promise.all([loadScript('vendor/addon-image.js'), loadScript('vendor/addon-canvas.js')]) :
    Promise.resolve();

// An 80x25 terminal.  With pictures it is drawn on a canvas, whose cells are whole pixels (the
// canvas renderer rounds them to the device's pixels): sixel pictures are sized by the cell size
// the terminal reports, and a fractional cell would leave a picture narrower than the screen.
function openTerminal(element, fontSize) {
  const term = new Terminal({
    cols: 80, rows: 25, fontSize, fontFamily: 'monospace', theme, cursorBlink: false,
    allowProposedApi: true, scrollback: 0, screenReaderMode: true,
    windowOptions: {getCellSizePixels: true, getWinSizePixels: true},
  });
  if (pictures) term.loadAddon(new ImageAddon.ImageAddon({sixelSupport: true}));
  term.open(element);
  if (pictures) term.loadAddon(new CanvasAddon.CanvasAddon());
  return term;
}

// The font size at which the 80x25 grid fits the window's width, and its height too when the
// window is wider than it is tall (a phone held sideways).  The grid's size follows the font
// size nearly in proportion; the last step is checked.
let fitted = () => {};
function room() {
  const style = getComputedStyle(document.body);
  const width = document.documentElement.clientWidth - parseFloat(style.paddingLeft) -
                parseFloat(style.paddingRight);
  const above = document.getElementById('terminal').getBoundingClientRect().top + window.scrollY;
  const below = document.getElementById('keys').offsetHeight +
                document.getElementById('ended').offsetHeight + 8;
  return {width, height: window.innerHeight - above - below};
}

// The font size to open the terminal with, from the size of a monospace glyph, so that it is
// drawn once at its size (fit checks it once it shows).
function firstFontSize(space) {
  const probe = document.createElement('span');
  probe.style.cssText = 'font: 100px monospace; position: absolute; visibility: hidden';
  probe.textContent = '0'.repeat(10);
  document.body.appendChild(probe);
  const glyph = probe.getBoundingClientRect();
  probe.remove();
  // A cell is a glyph's advance wide and a line high, in whole pixels, as the terminal sizes it.
  const cell = (size) => ({width: Math.ceil(size * glyph.width / 1000),
                           height: Math.ceil(size * glyph.height / 100)});
  const fits = (size) => 80 * cell(size).width <= space.width &&
      (window.innerWidth <= window.innerHeight || 25 * cell(size).height <= space.height);
  let size = 64;
  while (size > 4 && !fits(size)) --size;
  return size;
}

// The grid's size as the terminal has measured it (no layout of the page needed).
function gridSize(term) {
  const canvas = term._core._renderService.dimensions.css.canvas;
  return {width: canvas.width, height: canvas.height};
}

function fit(term, space = room()) {
  const fits = () => {
    const box = gridSize(term);
    return box.width <= space.width &&
           (window.innerWidth <= window.innerHeight || box.height <= space.height);
  };
  const box = gridSize(term);
  let scale = space.width / box.width;
  if (window.innerWidth > window.innerHeight) scale = Math.min(scale, space.height / box.height);
  // Within a step of the best size already (as the terminal opens): left as it is.
  if (fits() && term.options.fontSize * scale < term.options.fontSize + 1) return;
  let size = Math.max(4, Math.floor(term.options.fontSize * scale));
  term.options.fontSize = size;
  while (size > 4 && !fits()) term.options.fontSize = --size;
  fitted();
}

// The keys a touch screen offers: those the current screen awaits.  At a numeric entry (the
// cursor shows) the digits, the point, E, the minus sign, Backspace and Enter; elsewhere the keys
// of the program's screens.
const entryKeys = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', 'E', '-',
                   ['\u232b', '\x7f'], ['Enter', '\r']];
const screenKeys = {pairmatch: [['Space', ' '], 'X'], popshift: ['Y', 'N', ['Enter', '\r']]};
let shownKeys = null;
let keysTerminal = null;  // where the on-screen keys type
function showKeys(term, entry) {
  if (term) keysTerminal = term;
  const wanted = entry ? entryKeys : screenKeys[program];
  if (wanted === shownKeys) return;
  shownKeys = wanted;
  const row = document.getElementById('keys');
  row.replaceChildren(...wanted.map((key) => {
    const [label, bytes] = Array.isArray(key) ? key : [key, key];
    const button = document.createElement('button');
    button.textContent = label;
    button.type = 'button';
    // The same path as a key typed on the terminal's keyboard.
    button.addEventListener('click', () => keysTerminal?.input(bytes, true));
    return button;
  }));
}

function start(term) {
  const input = [];  // bytes the terminal sent, not yet read
  let wake = null;   // resolves the program's wait
  let resized = false;
  const encoder = new TextEncoder();
  const keys = term.onData((data) => {
    window.lastKeyAt = performance.now();
    input.push(...encoder.encode(data));
    window.waitingForKey = false;
    if (wake) wake();
  });
  const binary = term.onBinary((data) => {
    for (let i = 0; i < data.length; ++i) input.push(data.charCodeAt(i) & 255);
    if (wake) wake();
  });
  fitted = () => {
    resized = true;
    if (wake) wake();
  };
  const entry = () => term._core.coreService.isCursorHidden === false;
  window.exitStatus = undefined;
  document.getElementById('ended').hidden = true;
  showKeys(term, false);
  const module = {
    terminalRows: () => term.rows,
    terminalColumns: () => term.cols,
    terminalWrite: (bytes) => term.write(new Uint8Array(bytes), () => {
      window.lastScreenAt = performance.now();
      showKeys(term, entry());
    }),
    terminalTakeInput: (capacity) => input.splice(0, capacity),
    terminalTakeResize: () => {
      const was = resized;
      resized = false;
      return was;
    },
    terminalWaitForInput: (milliseconds) => new Promise((resolve) => {
      if (input.length > 0 || resized) return resolve();
      window.waitingForKey = true;
      // For the load benchmark: the first wait for a key, from the navigation's start.
      window.firstKeyWait ??= performance.now();
      const timer = milliseconds >= 0 ? setTimeout(() => { wake = null; resolve(); }, milliseconds) : 0;
      wake = () => { clearTimeout(timer); wake = null; resolve(); };
    }),
    terminalProgramEnded: (status, report) => {
      keys.dispose();
      binary.dispose();
      fitted = () => {};
      window.waitingForKey = false;
      window.exitStatus = status;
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
  document.getElementById('title').textContent = program;
  addonScripts.then(() => {
    showKeys(null, false);  // the row of keys takes its room before the font is sized
    const space = room();
    const term = openTerminal(document.getElementById('terminal'), firstFontSize(space));
    keysTerminal = term;
    window.term = term;
    window.waitingForKey = false;
    // The font was sized before the terminal opened: checked here, before the program starts,
    // so that the program's first picture has its cells.
    fit(term, space);
    addEventListener('resize', () => fit(term));
    term.focus();
    start(term);
    document.getElementById('restart').addEventListener('click', () => {
      term.reset();
      term.focus();
      start(term);
    });
  });
}
