// The page: one program (?program=pairmatch or ?program=popshift) in an 80x25 xterm.js terminal
// with the image addon for its sixel pictures.  The program's browser shell calls the
// Module.terminal* functions below; keys go to it as a terminal sends them.  For tests and for
// embedding: window.term (the Terminal), window.waitingForKey, window.exitStatus.
'use strict';

const programs = ['pairmatch', 'popshift'];
const program = new URLSearchParams(location.search).get('program');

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

// An 80x25 terminal drawn on a canvas, whose cells are whole pixels (the canvas renderer rounds
// them to the device's pixels): sixel pictures are sized by the cell size the terminal reports,
// and a fractional cell would leave a picture narrower than the screen.
function openTerminal(element) {
  const term = new Terminal({
    cols: 80, rows: 25, fontSize: 15, fontFamily: 'monospace', theme, cursorBlink: false,
    allowProposedApi: true, scrollback: 0,
    windowOptions: {getCellSizePixels: true, getWinSizePixels: true},
  });
  term.loadAddon(new ImageAddon.ImageAddon({sixelSupport: true}));
  term.open(element);
  term.loadAddon(new CanvasAddon.CanvasAddon());
  return term;
}

function start(term) {
  const input = [];  // bytes the terminal sent, not yet read
  let wake = null;   // resolves the program's wait
  const encoder = new TextEncoder();
  const keys = term.onData((data) => {
    input.push(...encoder.encode(data));
    window.waitingForKey = false;
    if (wake) wake();
  });
  const binary = term.onBinary((data) => {
    for (let i = 0; i < data.length; ++i) input.push(data.charCodeAt(i) & 255);
    if (wake) wake();
  });
  window.exitStatus = undefined;
  document.getElementById('ended').hidden = true;
  const module = {
    terminalRows: () => term.rows,
    terminalColumns: () => term.cols,
    terminalWrite: (bytes) => term.write(new Uint8Array(bytes)),
    terminalTakeInput: (capacity) => input.splice(0, capacity),
    terminalWaitForInput: (milliseconds) => new Promise((resolve) => {
      if (input.length > 0) return resolve();
      window.waitingForKey = true;
      const timer = milliseconds >= 0 ? setTimeout(() => { wake = null; resolve(); }, milliseconds) : 0;
      wake = () => { clearTimeout(timer); wake = null; resolve(); };
    }),
    terminalProgramEnded: (status, report) => {
      keys.dispose();
      binary.dispose();
      window.waitingForKey = false;
      window.exitStatus = status;
      document.getElementById('ended-text').textContent =
          `${program} ended with status ${status}${report ? ': ' + report : ''}.`;
      document.getElementById('ended').hidden = false;
    },
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  };
  programScript.then(() => window[`start_${program}`](module));
}

// The program's script, loaded once; its download began in the page's head.
const programScript = !programs.includes(program) ? null : new Promise((resolve) => {
  const script = document.createElement('script');
  script.src = `${program}.js`;
  script.onload = resolve;
  document.body.appendChild(script);
});

if (!programs.includes(program)) {
  document.getElementById('choice').hidden = false;
} else {
  document.title = program;
  document.getElementById('title').textContent = program;
  const term = openTerminal(document.getElementById('terminal'));
  window.term = term;
  window.waitingForKey = false;
  term.focus();
  start(term);
  document.getElementById('restart').addEventListener('click', () => {
    term.reset();
    term.focus();
    start(term);
  });
}
