// The web page end to end: serves the built site (build-web/) on 127.0.0.1, drives Debian's
// Chromium headless through playwright-core, types real keys and checks the screens, the text
// through xterm.js's buffer and the chart's colours from a screenshot.  Prints the figures (sizes,
// load times, key to screen) and ends with "N passed, N failed".
//   node web/test/page_test.mjs [site directory]
import {execFileSync} from 'node:child_process';
import {cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {readFile} from 'node:fs/promises';
import {gzipSync} from 'node:zlib';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {chromium} from 'playwright-core';
import {PNG} from 'pngjs';
import {serveSite} from './site_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] ?? path.join(here, '..', '..', 'build-web'));
const {server, origin} = await serveSite(site);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu'],
});

let passed = 0;
let failed = 0;
function check(condition, what) {
  if (condition) {
    ++passed;
  } else {
    ++failed;
    console.log(`FAILED: ${what}`);
  }
}

const timeout = 30000;
// The text of screen row `row` (1-based) as xterm.js holds it.
const rowText = (page, row) => page.evaluate(
    (r) => window.term.buffer.active.getLine(r - 1)?.translateToString(true) ?? '', row);
const waitForKey = (page) => page.waitForFunction(() => window.waitingForKey === true, null,
                                                 {timeout, polling: 'raf'});
const waitForRow = (page, row, text) => page.waitForFunction(
    ([r, t]) => (window.term.buffer.active.getLine(r - 1)?.translateToString(true) ?? '').includes(t),
    [row, text], {timeout, polling: 'raf'});
const waitForExit = (page) => page.waitForFunction(() => window.exitStatus !== undefined, null,
                                                  {timeout});

// A wait that goes on after it comes to nothing gives up as soon as the screen cannot change any
// more: the program waits for a key, and neither a key nor anything written (nor a change in what
// a wait on screenshots looks at) for stillLimit ms since the wait began; stillLimitAgain once a
// wait has given up.
const stillLimit = 5000;
const stillLimitAgain = 1000;
let gaveUpStill = false;
async function standsStill(page, began, changed = began) {
  const limit = gaveUpStill ? stillLimitAgain : stillLimit;
  if (Date.now() - Math.max(began, changed) < limit) return false;
  const idle = await page.evaluate((limit) => window.waitingForKey === true &&
      performance.now() - Math.max(window.lastScreenAt ?? 0, window.lastKeyAt ?? 0) >= limit, limit);
  if (!idle) return false;
  gaveUpStill = true;
  console.log(`gave up waiting: the program waits for a key, nothing written for ${limit} ms; ` +
              `the screen:\n${await page.evaluate(() => [...Array(25).keys()].map(
                  (r) => window.term.buffer.active.getLine(r)?.translateToString(true) ?? '')
                  .join('\n'))}`);
  return true;
}
// Looks at `condition(arg)` in the page every 50 ms until it holds (true), the time-out passes or
// the screen stands still (false).
async function waitUntil(page, condition, arg) {
  const began = Date.now();
  while (Date.now() - began < timeout) {
    if (await page.evaluate(condition, arg)) return true;
    if (await standsStill(page, began)) return false;
    await page.waitForTimeout(50);
  }
  return page.evaluate(condition, arg);
}

async function openProgram(context, program) {
  const page = await context.newPage();
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
  await page.goto(`${origin}/index.html?program=${program}`);
  return page;
}

// popshift waiting at its first prompt, with the page's errors collected in `errors`.
async function popshiftAtFirstPrompt(context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/index.html?program=popshift`);
  await waitForRow(page, 9, 'delta = ');
  await waitForKey(page);
  return {page, errors};
}

const names = ['', '1: ALWAYS D', '2: TIT FOR TAT', '3: TIT FOR 2 TATS', '4: SUSPICIOUS TFT',
               '5: NEVER FORGIVE', '6: ALTERNATE DC'];
const pairings = [];
for (let a = 1; a <= 6; ++a) for (let b = a; b <= 6; ++b) pairings.push(`${names[a]}  vs. ${names[b]}`);

async function pairmatchRun(context) {
  const page = await openProgram(context, 'pairmatch');
  try {
    await waitForRow(page, 23, 'Press space to play the tournament');
    check(true, 'title');
    check((await rowText(page, 3)).includes('Orvanek'), 'title: row 3');
    check(await page.evaluate(() => document.activeElement?.closest('#terminal') !== null),
          'the terminal has the keyboard focus');
    const keyToScreen = [];
    for (let n = 0; n < pairings.length; ++n) {
      await waitForKey(page);
      const typed = performance.now();
      await page.keyboard.press('Space');
      await page.waitForFunction(
          (header) => {
            const line = (r) => window.term.buffer.active.getLine(r - 1)?.translateToString(true) ?? '';
            return line(1).includes(header) && line(24).includes('Press space');
          },
          pairings[n], {timeout, polling: 'raf'});
      keyToScreen.push(performance.now() - typed);
      if (n === 0) {
        check((await rowText(page, 1)).includes('1: ALWAYS D  vs. 1: ALWAYS D'), 'first pairing');
        check((await rowText(page, 24)).includes('1: 200  1: 200'), 'first pairing: scores');
      }
    }
    await waitForKey(page);
    await page.keyboard.press('Space');
    await waitForRow(page, 24, 'Press X to exit');
    check((await rowText(page, 2)).includes('RESULTS') || (await rowText(page, 24)).includes('X'),
          'results screen');
    await waitForKey(page);
    await page.keyboard.press('x');
    await waitForExit(page);
    check(await page.evaluate(() => window.exitStatus) === 0, 'pairmatch: X ends with status 0');
    check(await page.isVisible('#restart'), 'the page offers to start again');
    // Started again: the status of the last run stays until the new run starts, then goes.
    await page.click('#restart');
    await waitForRow(page, 23, 'Press space to play the tournament');
    check(await page.evaluate(() => window.exitStatus) === undefined, 'a new run after the restart');
    keyToScreen.sort((a, b) => a - b);
    return keyToScreen[Math.floor(keyToScreen.length / 2)];
  } finally {
    await page.close();
  }
}

// The grid as the browser shows it, in device pixels: exactly its cells (the grid starts on a
// device pixel and its CSS size may be a fraction, which an element's screenshot would round).
async function gridShot(page) {
  const {x, y, width, height} = await page.evaluate(() => {
    const box = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
    const grid = window.xtermInternals.grid(window.term);
    const dpr = window.devicePixelRatio;
    const device = (n) => Math.round(n * dpr);
    return {x: device(box.x), y: device(box.y), width: device(grid.width),
            height: device(grid.height)};
  });
  const whole = PNG.sync.read(await page.screenshot());
  const cut = new PNG({width, height});
  PNG.bitblt(whole, cut, x, y, width, height, 0, 0);
  return cut;
}

// The colours of the terminal's pixels in a screenshot, counted.
async function terminalColours(page) {
  const shot = await gridShot(page);
  const counts = new Map();
  for (let i = 0; i < shot.data.length; i += 4) {
    const key = (shot.data[i] << 16) | (shot.data[i + 1] << 8) | shot.data[i + 2];
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  // Sixel colours arrive in whole percent: within a few units.
  return (rgb) => {
    let n = 0;
    for (const [key, count] of counts) {
      const near = [16, 8, 0].every((s) => Math.abs(((key >> s) & 255) - ((rgb >> s) & 255)) <= 4);
      if (near) n += count;
    }
    return n;
  };
}

// Three runs with the same entries, answering Y twice: the second and third chart must look
// exactly like the first.
async function popshiftRun(context) {
  const page = await openProgram(context, 'popshift');
  try {
    let first = null;
    for (let run = 1; run <= 3; ++run) {
      // The last picture has arrived once the page has had a moment with nothing new.
      await popshiftToQuestion(page);
      const shot = await gridShot(page);
      if (run === 1) {
        first = shot;
        const count = await terminalColours(page);
        check(count(0x0000aa) > 100000, 'popshift: the chart on blue');
        check(count(0x00aaaa) > 1000, 'popshift: the cyan frame');
        check(count(0xff5555) > 300, 'popshift: the ALL D line and label');
        check(count(0x55ffff) > 300, 'popshift: the ALL C line and label');
        check(count(0xffffff) > 300, 'popshift: the TFT line and label');
        check(count(0xaaaaaa) > 200, `popshift: the text (${count(0xaaaaaa)} pixels)`);
        check((await rowText(page, 22)).includes('delta=.900'), 'popshift: row 22 is text');
        check((await rowText(page, 2)).includes('Orvanek. June 2005.'), 'popshift: the banner is text');
        // The screen reader's mirror of the screen follows the screen a little later.
        const read = await page.waitForFunction(
            () => /delta=.900[^]*t=50[^]*Continue \(Y\/N\)\?/.test(
                document.querySelector('.xterm-accessibility')?.textContent ?? ''),
            null, {timeout: 5000}).then(() => true, () => false);
        check(read, 'popshift: a screen reader reads rows 22 and 23 and the question');
      } else {
        const again = shot;
        let different = 0;
        for (let i = 0; i < again.data.length; i += 4) {
          if (again.data[i] !== first.data[i] || again.data[i + 1] !== first.data[i + 1] ||
              again.data[i + 2] !== first.data[i + 2]) {
            ++different;
          }
        }
        check(again.width === first.width && again.height === first.height && different === 0,
              `popshift: run ${run} looks like the first (${different} pixels differ)`);
      }
      await page.keyboard.press(run < 3 ? 'y' : 'n');
    }
    await waitForExit(page);
    check(await page.evaluate(() => window.exitStatus) === 0, 'popshift: N ends with status 0');
  } finally {
    await page.close();
  }
}

// Every ending as in a terminal: a fatal stop and its key, and Ctrl+C during an entry, end with
// status 1 and no page error; the page says how it ended and offers to start again.
async function endingsRun(context) {
  const screenHas = (page, text) => page.waitForFunction(
      (t) => [...Array(25).keys()].some(
          (r) => (window.term.buffer.active.getLine(r)?.translateToString(true) ?? '').includes(t)),
      text, {timeout, polling: 'raf'});
  for (const [name, typed] of [['a fatal stop', ['1E400', 'Enter']], ['Ctrl+C in an entry', ['0.5', 'Control+C']]]) {
    const {page, errors} = await popshiftAtFirstPrompt(context);
    // The entry's cursor as the canvas draws it: the cell after the prompt in the prompt's
    // light grey, the terminal's own cursor hidden.
    check(await page.evaluate(() => {
      const cell = window.term.buffer.active.getLine(8).getCell(41);
      return cell.isBgRGB() && cell.getBgColor() === 0xaaaaaa &&
             window.xtermInternals.cursorHidden(window.term);
    }), 'popshift: the cursor shows at an entry, drawn in its cell');
    await page.keyboard.type(typed[0]);
    await page.keyboard.press(typed[1]);
    await screenHas(page, 'Hit any key to return to system');
    await waitForKey(page);
    await page.keyboard.press('a');
    await waitForExit(page);
    check(await page.evaluate(() => window.exitStatus) === 1, `${name}: status 1`);
    check(errors.length === 0, `${name}: no page error (${errors.join('; ')})`);
    check(await page.isVisible('#restart') &&
          (await page.textContent('#ended-text')).includes('status 1'),
          `${name}: the page says how it ended and offers to start again`);
    await page.close();
  }
}

// A phone held upright and sideways: a viewport meta tag, no sideways scroll, the whole grid in
// the window (the height too when sideways), fitted again when turned; the keys a touch screen
// offers reach the program as typed ones; the title shows no cursor.
async function phoneRun() {
  for (const [width, height] of [[390, 844], [844, 390]]) {
    const context = await browser.newContext(
        {viewport: {width, height}, isMobile: true, hasTouch: true});
    const page = await context.newPage();
    await page.goto(`${origin}/index.html?program=pairmatch`);
    await waitForRow(page, 23, 'Press space to play the tournament');
    await waitForKey(page);
    const where = `${width}x${height}`;
    const layout = async () => page.evaluate(() => {
      const box = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
      return {scroll: document.documentElement.scrollWidth, inner: innerWidth,
              innerHeight, right: box.right, bottom: box.bottom,
              meta: document.querySelector('meta[name=viewport]') !== null};
    });
    let shown = await layout();
    check(shown.meta, `${where}: a viewport meta tag`);
    check(shown.scroll <= shown.inner, `${where}: no sideways scroll (${shown.scroll} > ${shown.inner})`);
    check(shown.right <= shown.inner, `${where}: the grid within the width (${shown.right.toFixed(0)})`);
    if (width > height) {
      check(shown.bottom <= shown.innerHeight,
            `${where}: the grid within the height (${shown.bottom.toFixed(0)})`);
    }
    check(await page.evaluate(() => window.xtermInternals.cursorHidden(window.term) === true),
          `${where}: the title shows no cursor`);
    check(await page.isVisible('#keys button'), `${where}: on-screen keys on a touch screen`);
    await page.click('#keys button:text("Space")');
    await waitForRow(page, 1, '1: ALWAYS D  vs. 1: ALWAYS D');
    check(true, `${where}: the on-screen Space started the tournament`);
    // Turned: fitted again.
    const before = await page.evaluate(() => window.xtermInternals.grid(window.term).width);
    await page.setViewportSize({width: height, height: width});
    await page.waitForFunction((was) => window.xtermInternals.grid(window.term).width !== was,
                               before, {timeout});
    shown = await layout();
    check(shown.scroll <= shown.inner && shown.right <= shown.inner,
          `${where} turned: fits the width again`);
    if (height > width) {
      check(shown.bottom <= shown.innerHeight, `${where} turned: fits the height again`);
    }
    await context.close();
  }
  // With a mouse and keyboard, no on-screen keys.
  const desk = await browser.newContext({viewport: {width: 1100, height: 700}});
  const page = await desk.newPage();
  await page.goto(`${origin}/index.html?program=pairmatch`);
  await waitForKey(page);
  check(!(await page.isVisible('#keys button')), 'no on-screen keys where there is a keyboard');
  check((await page.title()).includes('pairmatch'), 'the page title names the program');
  check(await page.evaluate(() => window.term.options.screenReaderMode === true),
        "xterm.js's screen reader mode");
  await desk.close();
}

// What the console holds after popshift's run with 0.9, 0.2 and 0.3, from the programs' own model
// (the native renderer of the README's chart): each row's text and the cells where the canvas
// draws the frame or a line.
const cellsTool = process.env.POPSHIFT_CELLS ??
    path.join(here, '..', '..', 'build', 'tools', 'render_popshift_chart');
function consoleCells() {
  if (!existsSync(cellsTool)) {
    throw new Error(`${cellsTool} is missing: build the native tools first (cmake --build build)`);
  }
  const cells = JSON.parse(execFileSync(cellsTool, ['--cells'], {encoding: 'latin1'}));
  const key = ([row, column]) => `${row},${column}`;
  return {rows: cells.rows, frame: new Set(cells.frame.map(key)), ink: new Set(cells.ink.map(key))};
}

// The grid as the screen shows it after an emulated change of the device pixel ratio, which
// Playwright's own screenshots do not follow: the whole window from the browser, cut to the grid.
// `session` is the one that changed the ratio (an override holds for its own session).
async function screenAfterRatioChange(page, dpr, session) {
  const box = await page.locator('#terminal .xterm-screen').boundingBox();
  const grid = await page.evaluate(() => window.xtermInternals.grid(window.term));
  const {data} = await session.send('Page.captureScreenshot', {format: 'png'});
  const whole = PNG.sync.read(Buffer.from(data, 'base64'));
  const cut = new PNG({width: Math.round(grid.width * dpr), height: Math.round(grid.height * dpr)});
  PNG.bitblt(whole, cut, Math.round(box.x * dpr), Math.round(box.y * dpr), cut.width, cut.height, 0, 0);
  return cut;
}

// The terminal's screen as the browser shows it, compared with the console cell by cell: ink (a
// pixel well away from the cell's blue) in every cell where the console holds a character, none in
// a blank cell that the canvas leaves empty, the frame's cyan in every cell the frame crosses.
// `text` gives a row's text (the console's, or for screens without a canvas the terminal's).
async function compareWithConsole(page, text, canvas, ratioSession = null) {
  const grid = await page.evaluate(() => window.xtermInternals.grid(window.term));
  const dpr = await page.evaluate(() => window.devicePixelRatio);
  const shot = ratioSession ? await screenAfterRatioChange(page, dpr, ratioSession) :
      await gridShot(page);
  const scale = dpr;  // device pixels a CSS pixel
  const at = (x, y) => {
    const i = (y * shot.width + x) * 4;
    return [shot.data[i], shot.data[i + 1], shot.data[i + 2]];
  };
  const far = ([r, g, b], [r2, g2, b2]) => Math.max(Math.abs(r - r2), Math.abs(g - g2), Math.abs(b - b2));
  const result = {grid, dpr, shot: [shot.width, shot.height], text: 0, textShown: 0, blank: 0,
                  blankClean: 0, frame: 0, frameShown: 0, wrong: []};
  for (let row = 1; row <= 25; ++row) {
    const line = text(row);
    for (let column = 1; column <= 80; ++column) {
      const x0 = Math.round((column - 1) * grid.cellWidth * scale);
      const x1 = Math.round(column * grid.cellWidth * scale);
      const y0 = Math.round((row - 1) * grid.cellHeight * scale);
      const y1 = Math.round(row * grid.cellHeight * scale);
      const paper = at(x0, y1 - 1);
      let ink = 0;
      let cyan = 0;
      for (let y = y0; y < y1; ++y) {
        for (let x = x0; x < x1; ++x) {
          const pixel = at(x, y);
          if (far(pixel, paper) > 32) ++ink;
          if (far(pixel, [0, 170, 170]) < 40) ++cyan;
        }
      }
      const key = `${row},${column}`;
      const character = line[column - 1] ?? ' ';
      if (character !== ' ') {
        ++result.text;
        if (ink > 0) ++result.textShown; else result.wrong.push(`${key} '${character}' shows no ink`);
      } else if (canvas && canvas.frame.has(key)) {
        // Where a line runs on the frame, the picture may have room for the line alone.
        ++result.frame;
        const shown = cyan > 0 || (canvas.ink.has(key) && ink > 0);
        if (shown) ++result.frameShown; else result.wrong.push(`${key} no frame`);
      } else if (!canvas || !canvas.ink.has(key)) {
        ++result.blank;
        // A glyph's edge may reach a pixel or two into its neighbour: at most a column of them.
        const clean = ink <= Math.max(2, y1 - y0);
        if (clean) ++result.blankClean; else result.wrong.push(`${key} blank with ${ink} inked`);
      }
    }
  }
  return result;
}

const whole = (n) => Math.abs(n - Math.round(n)) < 1e-6;
function checkComparison(result, what, atDevicePixels = true) {
  const {grid, dpr} = result;
  check(whole(grid.cellWidth * dpr) && whole(grid.cellHeight * dpr) &&
        Math.abs(grid.width - 80 * grid.cellWidth) < 1e-6 &&
        Math.abs(grid.height - 25 * grid.cellHeight) < 1e-6,
        `${what}: cells of whole device pixels (${grid.cellWidth * dpr}x${grid.cellHeight * dpr})`);
  if (atDevicePixels) {
    check(result.shot[0] === Math.round(grid.width * result.dpr),
          `${what}: the grid drawn at the device's pixels (${result.shot[0]} for ${grid.width})`);
  }
  check(result.wrong.length === 0,
        `${what}: text ${result.textShown} of ${result.text}, blanks ${result.blankClean} of ` +
        `${result.blank}, frame ${result.frameShown} of ${result.frame}` +
        (result.wrong.length ? `; ${result.wrong.slice(0, 6).join('; ')}` : ''));
}

// Waits until the terminal has had a quarter of a second with nothing new written.
const settled = (page) => page.waitForFunction(
    () => performance.now() - (window.lastScreenAt ?? 0) > 250, null, {timeout, polling: 50});

async function popshiftToQuestion(page) {
  await waitForRow(page, 9, 'delta = ');
  await waitForKey(page);
  for (const entry of ['0.9', '0.2', '0.3']) {
    await page.keyboard.type(entry);
    await page.keyboard.press('Enter');
    await waitForKey(page);
  }
  await waitForRow(page, 25, 'Continue (Y/N)?');
  await settled(page);
}

const layouts = {desk: {viewport: {width: 1280, height: 800}},
                 phone: {viewport: {width: 390, height: 844}, isMobile: true, hasTouch: true},
                 sideways: {viewport: {width: 844, height: 390}, isMobile: true, hasTouch: true}};
const ratios = [1, 1.25, 1.5, 1.75, 2, 2.25, 2.625, 3, 3.5];

// Whether the picture covers the grid exactly: its canvas as wide as the whole picture the program
// sent for the cell size it was told, shown over exactly the grid.
const pictureCover = (page) => page.evaluate(() => {
  const layer = document.querySelector('#terminal .xterm-image-layer');
  const box = layer.getBoundingClientRect();
  const screen = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
  const grid = window.xtermInternals.grid(window.term);
  const cell = window.xtermInternals.pictureCells(window.term);
  const near = (a, b) => Math.abs(a - b) < 0.01;
  return {sent: window.lastPicture.widest, canvas: layer.width, told: cell.width,
          covers: near(box.left, screen.left) && near(box.top, screen.top) &&
              near(box.width, grid.width) && near(box.height, grid.height) &&
              layer.width === 80 * cell.width && window.lastPicture.widest === layer.width};
});

// For one window, the grid's CSS size at every ratio: each within 7% of the middle, each the same
// shape; and on a phone at a ratio of 2 or more at least 85% of the window's width (upright) or
// height (sideways).
function checkOneSize(name, sizes, window) {
  const spread = (values) => (Math.max(...values) - Math.min(...values)) /
                             (Math.max(...values) + Math.min(...values));
  const listed = sizes.map(({dpr, width, height}) =>
    `${dpr}: ${+width.toFixed(1)}x${+height.toFixed(1)}`).join(', ');
  check(spread(sizes.map((s) => s.width)) <= 0.07 && spread(sizes.map((s) => s.height)) <= 0.07,
        `${name}: the grid's size within 7% at every ratio (${listed})`);
  check(spread(sizes.map((s) => s.width / s.height)) <= 0.07, `${name}: one shape (${listed})`);
  if (name === 'desk') return;
  const share = (s) => name === 'phone' ? s.width / window.width : s.height / window.height;
  const low = Math.min(...sizes.filter((s) => s.dpr >= 2).map(share));
  check(low >= 0.85, `${name}: at ratios of 2 or more the grid takes ${(100 * low).toFixed(1)}% ` +
                     `of the window's ${name === 'phone' ? 'width' : 'height'}`);
}

// Both programs at every density, on a desk and on a phone upright and sideways: the screen as the
// console holds it, the picture over the grid, the grid's size against the other ratios'.
// popshift is then resized while its chart shows: the picture comes again at the new cells.
async function densityRuns(canvas) {
  const figures = [];
  for (const [name, layout] of Object.entries(layouts)) {
    const sizes = [];
    for (const dpr of ratios) {
      const where = `dpr ${dpr}, ${name}`;
      const context = await browser.newContext({...layout, deviceScaleFactor: dpr});
      const {page, errors} = await popshiftAtFirstPrompt(context);
      await popshiftToQuestion(page);
      const result = await compareWithConsole(page, (row) => canvas.rows[row - 1], canvas);
      checkComparison(result, `popshift, ${where}`);
      sizes.push({dpr, width: result.grid.width, height: result.grid.height});
      figures.push(`${where}: ${result.grid.cellWidth * dpr}x${result.grid.cellHeight * dpr}`);
      const cover = await pictureCover(page);
      check(cover.covers, `popshift, ${where}: the picture covers the grid (sent ${cover.sent} ` +
                          `wide for cells of ${cover.told}, canvas ${cover.canvas})`);
      if (name === 'desk') {
        const before = await page.evaluate(() => window.lastPicture);
        await page.setViewportSize({width: 800, height: 560});
        await waitUntil(
            page, (count) => (window.lastPicture?.count ?? 0) > count && window.lastPicture.width ===
                80 * window.xtermInternals.pictureCells(window.term).width,
            before.count);
        await settled(page);
        const after = await page.evaluate(() => ({picture: window.lastPicture,
                                                  grid: window.xtermInternals.grid(window.term),
                                                  cell: window.xtermInternals.pictureCells(window.term)}));
        check(after.grid.cellWidth !== result.grid.cellWidth &&
              after.picture.count > before.count && after.picture.width === 80 * after.cell.width,
              `popshift, ${where}, resized: a picture ${after.picture.width} wide for the new ` +
              `cells ${after.cell.width}x${after.cell.height}`);
        checkComparison(await compareWithConsole(page, (row) => canvas.rows[row - 1], canvas),
                        `popshift, ${where}, resized`);
      }
      check(errors.length === 0, `popshift, ${where}: no page error (${errors.join('; ')})`);
      await page.close();

      const title = await context.newPage();
      await title.goto(`${origin}/index.html?program=pairmatch`);
      await waitForRow(title, 23, 'Press space to play the tournament');
      await settled(title);
      const rows = await title.evaluate(() => [...Array(25).keys()].map(
          (r) => window.term.buffer.active.getLine(r).translateToString(true)));
      checkComparison(await compareWithConsole(title, (row) => rows[row - 1], null),
                      `pairmatch's title, ${where}`);
      await context.close();
    }
    checkOneSize(name, sizes, layout.viewport);
  }
  console.log(`[ figure   ] popshift's cells in device pixels: ${figures.join(', ')}`);
}

// The cell at row 9, 0-based column `column` (after "delta = " at 34 to 41) in a screenshot: for
// each device pixel row, whether each pixel is nearer the prompt's grey (170,170,170) than the
// paper's blue (0,0,170).  The browser may round a run of text's edge a device pixel into the
// cell where cells are fractions of a CSS pixel: the cell's edge columns are left out.
async function cellGrey(page, dpr, column) {
  const grid = await page.evaluate(() => window.xtermInternals.grid(window.term));
  const shot = await gridShot(page);
  const x0 = Math.round(column * grid.cellWidth * dpr);
  const x1 = Math.round((column + 1) * grid.cellWidth * dpr);
  const y0 = Math.round(8 * grid.cellHeight * dpr), y1 = Math.round(9 * grid.cellHeight * dpr);
  const rows = [];
  for (let y = y0; y < y1; ++y) {
    const row = [];
    for (let x = x0 + 1; x < x1 - 1; ++x) {
      const i = (y * shot.width + x) * 4;
      row.push(shot.data[i] > 85 && shot.data[i + 1] > 85);
    }
    rows.push(row);
  }
  return rows;
}

// Per cent of `rows`' pixels that are grey, and of the pixels at which two cells differ.
const greyShare = (rows) => Math.round(100 * rows.flat().filter(Boolean).length / rows.flat().length);
const differing = (a, b, which = () => true) => {
  let differ = 0, all = 0;
  a.forEach((row, y) => row.forEach((grey, x) => {
    if (!which(y)) return;
    ++all;
    differ += grey !== b[y][x];
  }));
  return all ? Math.round(100 * differ / all) : 0;
};

// The cursor over a typed character, after "0." with insert off: "5" typed, the cell it is in
// seen plain once the cursor is past it; Left, and the cell inverted in the prompt's grey (each
// pixel the opposite of the plain cell's); Insert, and the "5" in grey on the blue as it was
// plain, with an underline: rows in the cell's lower half grey all across that were not, and
// nothing else changed; the two looks apart in most pixels.  Antialiasing differs between grey
// on blue and blue on grey at the glyph's edges, and the underline's edge may blend a row: as
// many pixels as two of the cell's rows hold may be off, and as much of an underline row's width
// may be missing (the slack, in per cent).  Each look's figures are a figure.
async function cursorOverCharacter(page, dpr, where, figures) {
  const wait = async (judge) => {
    const began = Date.now();
    let changed = began, seen = '', result;
    while (Date.now() - began < timeout) {
      const cell = await cellGrey(page, dpr, 43);
      result = {...judge(cell), cell};
      if (result.ok) break;
      if (result.text !== seen) changed = Date.now();
      seen = result.text;
      if (await standsStill(page, began, changed)) break;
      await page.waitForTimeout(50);
    }
    return result;
  };
  await page.keyboard.type('5');
  await waitForRow(page, 9, 'delta = 0.5');
  const shown = await wait((cell) => {
    const share = greyShare(cell);
    return {ok: share > 0 && share < 50, text: `${share} % grey`};
  });
  check(shown.ok, `cursor, ${where}: the "5" plain in grey on blue once the cursor is past it, ` +
                  `${shown.text}`);
  const plain = shown.cell;
  const slack = Math.ceil(200 / plain.length);
  const tolerance = `slack ${slack} %, the cell's edge columns left out`;
  await page.keyboard.press('ArrowLeft');
  const inverted = await wait((cell) => {
    const share = greyShare(cell), off = 100 - differing(cell, plain);
    return {ok: share >= 50 && off <= slack, text: `${share} % grey, ${off} % of pixels not inverted`};
  });
  check(inverted.ok, `cursor, ${where}, over a character, insert off: the cell inverted in grey: ` +
                     `${inverted.text} (${tolerance})`);
  await page.keyboard.press('Insert');
  const underlined = await wait((cell) => {
    const middle = Math.floor(cell.length / 2);
    const full = (row) => 100 * row.filter(Boolean).length / row.length >= 100 - slack;
    const line = cell.map((row, y) => y >= middle && full(row) && !full(plain[y]));
    const lines = line.filter(Boolean).length;
    const changed = differing(cell, plain, (y) => !line[y]);
    return {ok: lines > 0 && changed <= slack,
            text: `${lines} underline rows of ${cell.length}, at ${line.indexOf(true)}; ` +
                  `${changed} % of the other pixels not as plain; ${greyShare(cell)} % grey`};
  });
  check(underlined.ok, `cursor, ${where}, over a character, insert on: the "5" in grey on blue ` +
                       `and underlined: ${underlined.text} (${tolerance})`);
  const apart = differing(underlined.cell, inverted.cell);
  check(apart >= 50, `cursor, ${where}, over a character: insert and overwrite differ in ` +
                     `${apart} % of the pixels (at least 50 %, the cell's edge columns left out)`);
  figures.push(`${where} over "5": ${inverted.text}; ${underlined.text}; ${apart} % apart`);
}

// The entry's cursor as the canvas draws it, in what the browser shows: after "0." the whole
// cell after it in the prompt's grey while insert is off, its lower half while it is on (the
// Insert key), at device pixel ratios 1 to 3, on a desk and a phone; then over a typed character
// (cursorOverCharacter).  Each half's share of grey pixels is a figure.
async function cursorRun() {
  const figures = [];
  for (const dpr of [1, 1.5, 1.75, 2, 2.625, 3]) {
    for (const [name, layout] of Object.entries(layouts)) {
      const where = `dpr ${dpr}, ${name}`;
      const context = await browser.newContext({...layout, deviceScaleFactor: dpr});
      const {page, errors} = await popshiftAtFirstPrompt(context);
      const halves = async () => {
        const grid = await page.evaluate(() => window.xtermInternals.grid(window.term));
        const shot = await gridShot(page);
        const scale = dpr;
        // Row 9, column 44: after "delta = " (34 to 41) and "0.".
        const x0 = Math.round(43 * grid.cellWidth * scale), x1 = Math.round(44 * grid.cellWidth * scale);
        const y0 = Math.round(8 * grid.cellHeight * scale), y1 = Math.round(9 * grid.cellHeight * scale);
        const middle = y0 + Math.floor((y1 - y0) / 2);
        const share = (from, to) => {
          let grey = 0;
          // The browser may round a run of text's edge a device pixel into the cell where
          // cells are fractions of a CSS pixel: the cell's edge columns are left out.
          for (let y = from; y < to; ++y) {
            for (let x = x0 + 1; x < x1 - 1; ++x) {
              const i = (y * shot.width + x) * 4;
              // Nearer the prompt's grey (170,170,170) than the paper's blue (0,0,170).
              grey += shot.data[i] > 85 && shot.data[i + 1] > 85;
            }
          }
          return Math.round(100 * grey / ((to - from) * (x1 - x0 - 2)));
        };
        // The half block is the font's half, whose edge may fall two device pixels off the
        // cell's middle: two rows of the half, in per cent.
        slack = Math.ceil(200 / (middle - y0)) + 1;
        return [share(y0, middle), share(middle, y1)];
      };
      let slack = 0;
      const waitForHalves = async (upper, what) => {
        let seen = [];
        const began = Date.now();
        let changed = began;
        while (Date.now() - began < timeout) {
          const before = seen;
          seen = await halves();
          if (upper(seen[0]) && seen[1] >= 100 - slack) break;
          if (seen[0] !== before[0] || seen[1] !== before[1]) changed = Date.now();
          if (await standsStill(page, began, changed)) break;
          await page.waitForTimeout(50);
        }
        check(upper(seen[0]) && seen[1] >= 100 - slack,
              `cursor, ${where}, ${what}: upper ${seen[0]} %, lower ${seen[1]} % (slack ${slack} %)`);
        figures.push(`${where} ${what} ${seen[0]}/${seen[1]} %`);
      };
      await page.keyboard.type('0.');
      await waitForHalves((share) => share >= 100 - slack, 'insert off');
      await page.keyboard.press('Insert');
      await waitForHalves((share) => share <= slack, 'insert on');
      await page.keyboard.press('Insert');
      await waitForHalves((share) => share >= 100 - slack, 'insert off again');
      await cursorOverCharacter(page, dpr, where, figures);
      check(await page.evaluate(() => window.xtermInternals.cursorHidden(window.term)),
            `cursor, ${where}: the terminal's own cursor hidden`);
      check(errors.length === 0, `cursor, ${where}: no page error (${errors.join('; ')})`);
      await context.close();
    }
  }
  console.log(`[ figure   ] the entry's cursor, upper/lower half in grey and over a character: ` +
              `${figures.join(', ')}`);
}

// The device pixel ratio changing while the chart shows (browser zoom, another monitor): the page
// fits again, the program hears of it and sends its picture for the new cells.
async function densityChange(canvas) {
  const context = await browser.newContext(layouts.desk);
  const page = await context.newPage();
  await page.goto(`${origin}/index.html?program=popshift`);
  await popshiftToQuestion(page);
  const before = await page.evaluate(() => window.lastPicture.count);
  const cellsBefore = await page.evaluate(() => window.xtermInternals.grid(window.term));
  const session = await context.newCDPSession(page);
  await session.send('Emulation.setDeviceMetricsOverride',
                     {width: 1280, height: 800, deviceScaleFactor: 1.75, mobile: false});
  await page.waitForFunction(() => window.devicePixelRatio === 1.75, null, {timeout});
  // The emulated change raises no event of its own; a browser's zoom also resizes the window.
  await page.evaluate(() => window.dispatchEvent(new Event('resize')));
  await page.waitForFunction((count) => window.lastPicture.count > count, before, {timeout})
      .catch(() => {});
  await settled(page);
  const grid = await page.evaluate(() => window.xtermInternals.grid(window.term));
  check(grid.cellHeight !== cellsBefore.cellHeight || grid.cellWidth !== cellsBefore.cellWidth,
        `popshift, the ratio turned from 1 to 1.75: cells fitted again (${grid.cellWidth}x${grid.cellHeight})`);
  checkComparison(await compareWithConsole(page, (row) => canvas.rows[row - 1], canvas, session),
                  'popshift, the ratio turned from 1 to 1.75 while it ran');
  await context.close();
}

// A phone held upright and sideways: the grid as large as the window lets it be, the keys and the
// page's title beside it when sideways; the cell sizes are figures.
async function sidewaysRun() {
  const sizes = [];
  for (const [width, height] of [[390, 844], [844, 390]]) {
    const context = await browser.newContext(
        {viewport: {width, height}, isMobile: true, hasTouch: true, deviceScaleFactor: 3});
    for (const program of ['pairmatch', 'popshift']) {
      const page = await context.newPage();
      await page.goto(`${origin}/index.html?program=${program}`);
      await waitForKey(page);
      await settled(page);
      const shown = await page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const grid = window.xtermInternals.grid(window.term);
        return {grid, screen: box('#terminal .xterm-screen').toJSON(), keys: box('#keys').toJSON(),
                title: box('#title').toJSON(), innerWidth, innerHeight};
      });
      const where = `${program} at ${width}x${height}`;
      sizes.push(`${where}: ${+shown.grid.cellWidth.toFixed(2)}x${+shown.grid.cellHeight.toFixed(2)}`);
      check(shown.screen.right <= shown.innerWidth && shown.screen.bottom <= shown.innerHeight ||
            width < height && shown.screen.right <= shown.innerWidth, `${where}: the grid fits`);
      if (width > height) {
        check(shown.keys.left >= shown.screen.right && shown.title.left >= shown.screen.right,
              `${where}: the keys and the title beside the grid`);
        check(shown.screen.bottom > shown.innerHeight - 40,
              `${where}: the grid takes the window's height (${shown.screen.bottom.toFixed(0)} of ` +
              `${shown.innerHeight})`);
      } else {
        check(shown.screen.right > shown.innerWidth - 90,
              `${where}: the grid takes the window's width (${shown.screen.right.toFixed(0)} of ` +
              `${shown.innerWidth})`);
      }
      await page.close();
    }
    await context.close();
  }
  console.log(`[ figure   ] cell sizes: ${sizes.join(', ')}`);
}

// The keys a touch screen offers follow the screen, and after the end only "Start again" stays.
async function touchKeysRun() {
  const context = await browser.newContext(layouts.phone);
  const keys = (page) => page.evaluate(
      () => [...document.querySelectorAll('#keys button')].map((b) => b.textContent).join(' '));
  const page = await context.newPage();
  await page.goto(`${origin}/index.html?program=pairmatch`);
  await waitForRow(page, 23, 'Press space');
  await waitForKey(page);
  check(await keys(page) === 'Space', `pairmatch's title offers Space alone (${await keys(page)})`);
  for (let n = 0; n < 22; ++n) {
    await page.click('#keys button:text("Space")');
    await waitForKey(page);
    if (n === 0) check(await keys(page) === 'Space', `a pairing offers Space alone (${await keys(page)})`);
  }
  await waitForRow(page, 24, 'Press X');
  check(await keys(page) === 'X', `the results offer X alone (${await keys(page)})`);
  await page.click('#keys button:text("X")');
  await waitForExit(page);
  check(await keys(page) === '' && await page.isVisible('#restart'),
        `after the end only "Start again" (${await keys(page)})`);
  check(await page.evaluate(() => window.xtermInternals.cursorHidden(window.term)),
        'after the end no cursor is left');
  await page.close();

  const popshift = await context.newPage();
  await popshift.goto(`${origin}/index.html?program=popshift`);
  await waitForRow(popshift, 9, 'delta = ');
  await waitForKey(popshift);
  check(await keys(popshift) === '0 1 2 3 4 5 6 7 8 9 . E - \u232b Enter',
        `an entry offers the entry keys (${await keys(popshift)})`);
  for (const entry of ['0.9', '0.2', '0.3']) {
    for (const key of entry) await popshift.click(`#keys button:text-is("${key}")`);
    await popshift.click('#keys button:text("Enter")');
    await waitForKey(popshift);
  }
  await waitForRow(popshift, 25, 'Continue (Y/N)?');
  check(await keys(popshift) === 'Y N', `the question offers Y and N (${await keys(popshift)})`);
  await popshift.click('#keys button:text("N")');
  await waitForExit(popshift);
  check(await keys(popshift) === '', `popshift's end offers no key (${await keys(popshift)})`);
  await context.close();
}

// Input as people give it: a paste far longer than an entry takes and than the key queue holds,
// and keys typed while the page still loads, which the program takes in order once it runs, each
// key as it was typed.
async function inputRun() {
  // Files are held back by the test's routes, which a kept site's worker would go around.
  const context = await browser.newContext({...layouts.desk, serviceWorkers: 'block'});
  const {page, errors} = await popshiftAtFirstPrompt(context);
  // Nothing is lost: the Enter after 200,000 digits ends the entry, which holds the first 255.
  await page.evaluate(() => window.term.paste('0.' + '5'.repeat(200000) + '\r'));
  await waitForRow(page, 12, 'ALL D = ');
  check(errors.length === 0, `a paste of 200 KB and Enter: no page error (${errors.join('; ')})`);
  await page.keyboard.type('0.2');
  await page.keyboard.press('Enter');
  await waitForKey(page);
  await page.keyboard.type('0.3');
  await page.keyboard.press('Enter');
  await waitForRow(page, 25, 'Continue (Y/N)?');
  check((await rowText(page, 22)).includes('delta=.556'),
        `the paste's first 255 characters are the entry (${(await rowText(page, 22)).trim()})`);
  await page.close();

  // The terminal's addon and the program's code held back half a second: the keys come before
  // the terminal opens, and before the program starts, which then finds them all waiting; they
  // are given to it in order and one by one, as typed: Escape empties the entry, alone or twice,
  // and a digit typed after it is a key of its own, not a refused Alt key.
  for (const [keys, entry] of [[['0.9\n0.2\n0.3\n'], null], [['0.9', 'Escape', '5'], '5'],
                               [['0.9', 'Escape', 'Escape', '7'], '7']]) {
    const early = await context.newPage();
    await early.route(/vendor\/addon-image\.js|popshift\.wasm/, async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 500));
      await route.continue();
    });
    await early.goto(`${origin}/index.html?program=popshift`, {waitUntil: 'domcontentloaded'});
    const opened = await early.evaluate(() => window.term !== undefined);
    for (const key of keys) {
      if (key === 'Escape') await early.keyboard.press(key); else await early.keyboard.type(key);
    }
    const typed = keys.join(' ').replace('\n', '\\n');
    check(!opened && await early.evaluate(() => window.term === undefined),
          `${typed}: the keys were typed before the terminal opened`);
    await early.waitForFunction(() => window.term !== undefined, null, {timeout});
    if (entry === null) {
      await waitForRow(early, 25, 'Continue (Y/N)?');
      check((await rowText(early, 22)).includes('delta=.900   ALL D: 20.0%   All C: 30.0%'),
            `keys typed while the page loads, in order (${(await rowText(early, 22)).trim()})`);
    } else {
      await waitForKey(early);
      await early.waitForFunction(() => window.waitingForKey === true && performance.now() -
          (window.lastScreenAt ?? 0) > 250, null, {timeout, polling: 50});
      check((await rowText(early, 9)).trim() === `delta = ${entry}`,
            `${typed} typed while the page loads: the entry holds ${entry} ` +
            `(${(await rowText(early, 9)).trim()})`);
    }
    await early.close();
  }

  // The program starts before the terminal opens, as soon as its code is there, and sends its
  // graphics probe then.  xterm.js held back past the time the program waits for the probe's
  // answers: the program's time stands still until the terminal opens, so that the answers still
  // count, and the run shows what it shows on a page that loads at once, its chart a sixel
  // picture.
  const runs = [];
  for (const held of [0, 800]) {
    const run = await context.newPage();
    await run.route(/vendor\/xterm\.js/, async (route) => {
      await new Promise((resolve) => setTimeout(resolve, held));
      await route.continue();
    });
    await run.goto(`${origin}/index.html?program=popshift`);
    await run.waitForFunction(() => window.term !== undefined, null, {timeout});
    await waitForRow(run, 9, 'delta = ');
    await run.keyboard.type('0.9\n0.2\n0.3\n');
    await waitForRow(run, 25, 'Continue (Y/N)?');
    runs.push(await run.evaluate(() => ({picture: window.lastPicture, rows: [...Array(25).keys()]
        .map((row) => window.term.buffer.active.getLine(row).translateToString(true))})));
    await run.close();
  }
  const [prompt, held] = runs;
  check(held.picture?.count > 0 && JSON.stringify(held) === JSON.stringify(prompt),
        `xterm.js held back 800 ms: the chart as on a page that loads at once, a sixel picture ` +
        `(${JSON.stringify(held.picture)}, at once ${JSON.stringify(prompt.picture)})`);
  await context.close();
}

// A program whose code does not come (404) or does not compile: the page says so and offers to
// try again, which loads it once it is there.
async function loadErrorRun() {
  // The broken files come from the test's routes, which a kept site's worker would go around.
  const context = await browser.newContext({...layouts.desk, serviceWorkers: 'block'});
  for (const [name, program, answer] of [
    ['a missing program', 'popshift', (route) => route.fulfill({status: 404, body: 'Not found'})],
    ['a program that does not compile', 'pairmatch',
     (route) => route.fulfill({status: 200, contentType: 'application/wasm', body: 'not a program'})]]) {
    const page = await context.newPage();
    await page.route(`**/${program}.wasm`, answer);
    await page.goto(`${origin}/index.html?program=${program}`);
    const said = await page.waitForFunction(() => !document.getElementById('failed').hidden, null,
                                            {timeout}).then(() => true, () => false);
    const text = said ? await page.textContent('#failed') : '';
    check(said && text.includes(`${program} could not load`) && text.includes('Try again') &&
          await page.evaluate(() => document.activeElement?.id === 'retry'),
          `${name}: the page says so and offers to try again (${text.trim()})`);
    await page.unroute(`**/${program}.wasm`);
    if (said) await page.click('#retry');
    const again = await page.waitForFunction(() => window.waitingForKey === true, null, {timeout})
        .then(() => true, () => false);
    check(again && await page.isHidden('#failed'), `${name}: tried again, the program runs`);
    await page.close();
  }
  await context.close();
}

// Whether the page's own font has come and is the one its text is set in.
const pageFontLoaded = (page) => page.evaluate(() => document.fonts.check('16px "ipd mono"') &&
    [...document.fonts].some((face) => face.family.replace(/"/g, '') === 'ipd mono' &&
                                      face.status === 'loaded'));

// The small things: a way back to the choice, the focus drawn around the grid, xterm.js's
// private fields where the page expects them.
async function detailsRun(context) {
  const page = await context.newPage();
  await page.goto(`${origin}/index.html?program=popshift`);
  await waitForKey(page);
  check(await page.isVisible('a[href="index.html"]'), 'a link back to the choice of programs');
  const outline = await page.evaluate(() => {
    const screen = document.querySelector('#terminal .xterm-screen');
    return {screen: getComputedStyle(screen).outlineStyle,
            box: getComputedStyle(document.getElementById('terminal')).outlineStyle};
  });
  check(outline.screen === 'solid' && outline.box === 'none',
        `the focus outline around the grid (${JSON.stringify(outline)})`);
  const internals = await page.evaluate(() => {
    try {
      window.xtermInternals.check(window.term);
      return 'found';
    } catch (error) {
      return error.message;
    }
  });
  check(internals === 'found', `xterm.js's render dimensions and cursor state (${internals})`);
  await page.close();

  // A first load fetches everything from the site, its icon and font too, and nothing fails.
  const fresh = await browser.newContext(layouts.desk);
  const first = await fresh.newPage();
  const wrong = [];
  first.on('response', (r) => { if (r.status() >= 400) wrong.push(`${r.status()} ${r.url()}`); });
  first.on('requestfailed', (r) => wrong.push(`${r.failure()?.errorText} ${r.url()}`));
  first.on('request', (r) => { if (!r.url().startsWith(origin)) wrong.push(`from elsewhere: ${r.url()}`); });
  await first.goto(`${origin}/index.html?program=popshift`);
  await waitForKey(first);
  const own = {
    icon: await first.evaluate(async () => (document.querySelector('link[rel=icon]') ?
        (await fetch(document.querySelector('link[rel=icon]').href)).status : 0)),
    font: await pageFontLoaded(first),
  };
  check(wrong.length === 0 && own.icon === 200 && own.font,
        `a first load: the icon (${own.icon}) and the page's own font (${own.font}) from the site, ` +
        `nothing failed or from elsewhere (${wrong.join('; ')})`);
  await fresh.close();
}

// The page on a machine whose `monospace` is another family (fontconfig told so, for a browser of
// its own): the same cells and, pixel for pixel, the same screen as here, and the console's.
async function otherMonospaceRun(canvas) {
  const installed = execFileSync('fc-list', [':', 'family'], {encoding: 'utf8'});
  const family = ['Liberation Mono', 'Noto Sans Mono'].find((name) => installed.includes(name));
  check(family !== undefined, 'another monospace family is installed (fonts-liberation)');
  if (!family) return;
  const directory = mkdtempSync(path.join(tmpdir(), 'page-fonts-'));
  const config = path.join(directory, 'fonts.conf');
  writeFileSync(config, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family"><string>monospace</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>${family}</string></edit>
  </match>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
</fontconfig>
`);
  const other = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu'], env: {...process.env, FONTCONFIG_FILE: config},
  });
  const screen = async (where, layout, dpr) => {
    const context = await where.newContext({...layout, deviceScaleFactor: dpr});
    const {page} = await popshiftAtFirstPrompt(context);
    await popshiftToQuestion(page);
    const shown = {grid: await page.evaluate(() => window.xtermInternals.grid(window.term)),
                   shot: await gridShot(page),
                   result: await compareWithConsole(page, (row) => canvas.rows[row - 1], canvas),
                   // The box of `monospace` against the page's font, to see that it differs.
                   monospace: await page.evaluate(() => {
                     const context = new OffscreenCanvas(1, 1).getContext('2d');
                     const box = (font) => {
                       context.font = `100px ${font}`;
                       const m = context.measureText('W');
                       return `${m.width.toFixed(2)}x${(m.fontBoundingBoxAscent + m.fontBoundingBoxDescent).toFixed(2)}`;
                     };
                     return {system: box('monospace'), page: box('"ipd mono"')};
                   })};
    await context.close();
    return shown;
  };
  try {
    for (const [name, dpr] of [['desk', 1], ['phone', 2.625], ['sideways', 1.75]]) {
      const where = `${family} as monospace, ${name} at ${dpr}`;
      const here = await screen(browser, layouts[name], dpr);
      const there = await screen(other, layouts[name], dpr);
      check(there.monospace.system !== here.monospace.system,
            `${where}: monospace is another font there (${there.monospace.system} against ` +
            `${here.monospace.system} here)`);
      checkComparison(there.result, `popshift, ${where}`);
      let different = 0;
      for (let i = 0; i < Math.min(here.shot.data.length, there.shot.data.length); i += 4) {
        if (here.shot.data[i] !== there.shot.data[i] || here.shot.data[i + 1] !== there.shot.data[i + 1] ||
            here.shot.data[i + 2] !== there.shot.data[i + 2]) ++different;
      }
      check(JSON.stringify(here.grid) === JSON.stringify(there.grid) &&
            here.shot.width === there.shot.width && here.shot.height === there.shot.height &&
            different === 0,
            `${where}: the same cells (${there.grid.cellWidth}x${there.grid.cellHeight} against ` +
            `${here.grid.cellWidth}x${here.grid.cellHeight}) and screen (${different} pixels differ)`);
    }
  } finally {
    await other.close();
    rmSync(directory, {recursive: true, force: true});
  }
}

// From navigation to the program's first wait for a key, in milliseconds.
// The site installable: its manifest's fields, and its icons served at their sizes in the
// canvas's colours (blue, light red, light cyan, as favicon.svg).
const iconColours = new Set(['0000aa', 'ff5555', '55ffff']);
async function manifestChecks(page, base) {
  const href = await page.getAttribute('link[rel="manifest"]', 'href');
  const address = new URL(href ?? 'none', base).href;
  const answer = await page.request.get(address);
  const manifest = answer.ok() ? await answer.json() : {};
  check(manifest.name === 'pairmatch and popshift' && manifest.short_name === 'pairmatch' &&
        manifest.display === 'standalone' && manifest.theme_color === '#0000aa' &&
        manifest.background_color === '#000000' &&
        new URL(manifest.start_url ?? 'none', address).href === new URL('index.html', base).href,
        `the manifest's fields (${JSON.stringify(manifest)})`);
  for (const size of [192, 512]) {
    const icon = (manifest.icons ?? []).find((i) => i.sizes === `${size}x${size}`);
    const got = icon && await page.request.get(new URL(icon.src, address).href);
    const png = got?.ok() && got.headers()['content-type'] === 'image/png' && icon.type === 'image/png'
        ? PNG.sync.read(await got.body()) : null;
    const colours = new Set();
    for (let at = 0; png && at < png.data.length; at += 4) {
      colours.add([0, 1, 2].map((c) => png.data[at + c].toString(16).padStart(2, '0')).join(''));
    }
    check(png?.width === size && png.height === size && colours.size === iconColours.size &&
          [...colours].every((c) => iconColours.has(c)),
          `the ${size} pixel icon: served, ${png?.width}x${png?.height}, colours ${[...colours]}`);
  }
}

// A page of the site, once the site's worker controls it: the names of the caches kept then.
async function keptPage(context, address) {
  const page = await context.newPage();
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
  await page.goto(address);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, {timeout});
  return page;
}
const cacheNames = (page) => page.evaluate(() => caches.keys());

// Load once, stop the server (the browser's own offline switch leaves the worker's fetches on the
// network), load again: the choice and both programs at their first screens, and each plays on.
async function offlineRun() {
  const own = await serveSite(site);
  const origin = own.origin;
  const context = await browser.newContext(layouts.desk);
  try {
    const first = await keptPage(context, `${origin}/index.html`);
    await manifestChecks(first, `${origin}/`);
    await first.close();
    own.server.close();
    own.server.closeAllConnections();
    const gone = await context.request.get(`${origin}/index.html`).then(() => false, () => true);
    check(gone, 'offline: the server is gone');
    const choice = await context.newPage();
    await choice.goto(`${origin}/`);
    check(await choice.isVisible('a[href="?program=popshift"]'), 'offline: the choice of programs');
    await choice.close();
    for (const [program, row, text, entries, after] of [
      ['pairmatch', 23, 'Press space to play the tournament', [''], [1, '1: ALWAYS D  vs. 1: ALWAYS D']],
      ['popshift', 9, 'delta = ', ['0.9', '0.2', '0.3'], [25, 'Continue (Y/N)?']]]) {
      const page = await context.newPage();
      await page.goto(`${origin}/index.html?program=${program}`);
      const shown = await waitForRow(page, row, text).then(() => true, () => false);
      check(shown, `offline: ${program} shows its first screen`);
      // Space for pairmatch's first match; popshift's three entries, each ended by Enter.
      for (const entry of shown ? entries : []) {
        await waitForKey(page);
        await page.keyboard.type(entry);
        await page.keyboard.press(entry === '' ? 'Space' : 'Enter');
      }
      const played = shown && await waitForRow(page, after[0], after[1]).then(() => true, () => false);
      check(played, `offline: ${program} plays on (row ${after[0]}: ` +
                    `${shown ? await rowText(page, after[0]) : 'not shown'})`);
      await page.close();
    }
  } finally {
    await context.close();
    own.server.close();
  }
}

// A changed site, from a copy served on its own: its worker's cache gets another name, made as the
// build makes it; the load that finds the change is the old site whole, the next one the new
// whole (its page and its style), and the old cache is gone.
const workerTemplate = path.join(here, '..', 'service-worker.js');
const workerMaker = path.join(here, '..', 'make_service_worker.cmake');
async function makeWorker(copy) {
  const worker = await readFile(path.join(copy, 'service-worker.js'), 'utf8');
  const files = [...(/const files = \[(.*)\];/.exec(worker)?.[1] ?? '').matchAll(/'([^']+)'/g)]
      .map((m) => m[1]);
  execFileSync('cmake', [`-DSITE=${copy}`, `-DFILES=${files.join(';')}`,
                         `-DTEMPLATE=${workerTemplate}`, '-P', workerMaker]);
}
const version = (page) => page.evaluate(() => [
  document.querySelector('meta[name="site-version"]')?.content ?? 'old',
  getComputedStyle(document.body).getPropertyValue('--site-version').trim() || 'old']);
async function updateRun() {
  const copy = mkdtempSync(path.join(tmpdir(), 'ipd-site-'));
  cpSync(site, copy, {recursive: true});
  const other = await serveSite(copy);
  const context = await browser.newContext(layouts.desk);
  try {
    const page = await keptPage(context, `${other.origin}/index.html?program=pairmatch`);
    const before = await cacheNames(page);
    const html = path.join(copy, 'index.html');
    writeFileSync(html, (await readFile(html, 'utf8'))
        .replace('<head>', '<head>\n<meta name="site-version" content="new">'));
    writeFileSync(path.join(copy, 'page.css'),
                  `${await readFile(path.join(copy, 'page.css'), 'utf8')}\nbody { --site-version: new; }\n`);
    await makeWorker(copy);
    await page.reload();
    await waitForRow(page, 23, 'Press space to play the tournament');
    const finding = await version(page);
    // The new version, found by that load, fills its cache and takes over.
    let taken = false;
    for (const began = Date.now(); !taken && Date.now() - began < timeout;) {
      const names = await cacheNames(page);
      taken = names.length === 1 && names[0] !== before[0] && names[0].startsWith('ipd-');
      if (!taken) await page.waitForTimeout(100);
    }
    const after = await cacheNames(page);
    await page.reload();
    await waitForRow(page, 23, 'Press space to play the tournament');
    const next = await version(page);
    check(before.length === 1 && finding.join() === 'old,old' && taken &&
          next.join() === 'new,new',
          `a changed site: caches ${before} then ${after}; the load that finds it ${finding}, ` +
          `the next ${next}`);
  } finally {
    await context.close();
    other.server.close();
    rmSync(copy, {recursive: true, force: true});
  }
}

// Where the browser keeps no site (no service workers, as on a file: URL; or a refusal that
// throws, as in some private windows) the page and its program run as ever, with no error.
async function noWorkerRun() {
  for (const [name, worker] of [['no service workers', () => undefined],
                                ['service workers refused', () => {
                                  throw new DOMException('refused', 'SecurityError');
                                }]]) {
    const context = await browser.newContext(layouts.desk);
    try {
      await context.addInitScript(`Object.defineProperty(Navigator.prototype, 'serviceWorker',
                                                         {get: ${worker}})`);
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(`${origin}/index.html?program=pairmatch`);
      const shown = await waitForRow(page, 23, 'Press space to play the tournament')
          .then(() => true, () => false);
      // The page's load and what follows it have run.
      await page.waitForFunction(() => document.readyState === 'complete', null, {timeout});
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      check(shown && errors.length === 0, `${name}: pairmatch runs (errors: ${errors})`);
    } finally {
      await context.close();
    }
  }
}

// What a run leaves to keep.  The console model's canvas after popshift's run with 0.9, 0.2 and
// 0.3 (the native renderer's PNG of it), and what a shell leaves of pairmatch at its normal end
// (the native renderer's text of it).
const chartTool = process.env.POPSHIFT_CHART ?? cellsTool;
const resultsTool = process.env.PAIRMATCH_SCREENS ??
    path.join(here, '..', '..', 'build', 'tools', 'render_pairmatch_screens');
function modelCanvas() {
  const directory = mkdtempSync(path.join(tmpdir(), 'ipd-chart-'));
  try {
    const file = path.join(directory, 'chart.png');
    execFileSync(chartTool, [file]);
    return PNG.sync.read(readFileSync(file));
  } finally {
    rmSync(directory, {recursive: true, force: true});
  }
}
// The canvas's display colours: the console's sixteen, colour 0 showing the programs' blue.
const canvasColours = new Set([0x0000aa, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa,
                               0xaa5500, 0xaaaaaa, 0x555555, 0x5555ff, 0x55ff55, 0x55ffff,
                               0xff5555, 0xff55ff, 0xffff55, 0xffffff]);

// popshift's "Save picture": offered only once a run is over; a PNG of 640x350 pixels, each in a
// colour of the canvas, equal pixel for pixel to the model's canvas after the same run, at any
// pixel ratio and for the run after it; the focus (given back after a press from the keyboard)
// and the next key stay with the program.
async function savePictureRun() {
  const model = modelCanvas();
  for (const ratio of [1, 2.625]) {
    const context = await browser.newContext({...layouts.desk, deviceScaleFactor: ratio,
                                              acceptDownloads: true});
    try {
      const {page, errors} = await popshiftAtFirstPrompt(context);
      for (let run = 1; run <= 2; ++run) {
        const what = `save picture at ratio ${ratio}, run ${run}`;
        check(!(await page.isVisible('#save-picture')) && !(await page.isVisible('#copy-results')),
              `${what}: no button before the run is over`);
        await popshiftToQuestion(page);
        // Pressed with the pointer, and the second time from the keyboard.
        const press = run === 1 ? page.click('#save-picture') :
            page.focus('#save-picture').then(() => page.keyboard.press('Enter'));
        const [download] = await Promise.all([page.waitForEvent('download', {timeout}), press]);
        const saved = PNG.sync.read(readFileSync(await download.path()));
        let different = 0;
        let foreign = 0;
        for (let i = 0; i < saved.data.length && saved.width === model.width; i += 4) {
          const rgb = (saved.data[i] << 16) | (saved.data[i + 1] << 8) | saved.data[i + 2];
          if (!canvasColours.has(rgb) || saved.data[i + 3] !== 255) ++foreign;
          if ([0, 1, 2].some((k) => saved.data[i + k] !== model.data[i + k])) ++different;
        }
        check(saved.width === 640 && saved.height === 350 && different === 0 && foreign === 0 &&
              download.suggestedFilename() === 'popshift-chart.png',
              `${what}: ${download.suggestedFilename()}, ${saved.width}x${saved.height}, ` +
              `${different} pixels unlike the model's canvas, ${foreign} in no colour of it`);
        check(await page.evaluate(() => document.activeElement?.closest('#terminal') !== null),
              `${what}: the terminal keeps the focus`);
        await page.keyboard.press('y');
        await waitForRow(page, 9, 'delta = ');
      }
      check(errors.length === 0, `save picture at ratio ${ratio}: no page error (${errors})`);
    } finally {
      await context.close();
    }
  }
}

// pairmatch's "Copy results": offered on the results page and while it stays after the end, not
// before; the clipboard then holds what a shell leaves of the program at its end; the focus and
// the X stay with the program.  Without the clipboard API, the text is copied from a box of it,
// and where that fails too the box stays with the whole text.
async function copyResultsRun() {
  const expected = execFileSync(resultsTool, ['--text'], {encoding: 'latin1'});
  const toResults = async (page, delay) => {
    await waitForRow(page, 23, 'Press space to play the tournament');
    await waitForKey(page);
    check(!(await page.isVisible('#copy-results')) && !(await page.isVisible('#save-picture')),
          'copy results: no button on the title screen');
    await page.keyboard.type(' '.repeat(22), {delay});
    await waitForRow(page, 24, 'Press X to exit');
    await page.waitForSelector('#copy-results', {state: 'visible', timeout});
  };
  const context = await browser.newContext(layouts.desk);
  try {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin});
    const page = await openProgram(context, 'pairmatch');
    await toResults(page, 0);
    // The clipboard and the page's word emptied, the button pressed: what the clipboard holds.
    const copy = async () => {
      await page.evaluate(() => {
        document.getElementById('kept-said').textContent = '';
        return navigator.clipboard.writeText('');
      });
      await page.click('#copy-results', {timeout});
      await page.waitForFunction(() => document.getElementById('kept-said').textContent !== '',
                                 null, {timeout});
      return page.evaluate(() => navigator.clipboard.readText());
    };
    for (const when of ['on the results page', 'after the end']) {
      const copied = await copy();
      check(copied === expected, `copy results ${when}: the table as the program leaves it ` +
                                 `(copied ${JSON.stringify(copied.slice(0, 200))})`);
      if (when === 'on the results page') {
        check(await page.evaluate(() => document.activeElement?.closest('#terminal') !== null),
              'copy results: the terminal keeps the focus');
        await page.keyboard.press('x');
        await waitForExit(page);
        check(await page.isVisible('#copy-results'), 'copy results: offered after the end');
      }
    }
    // Started again, and ended by a paste of all its keys: the results screen was the last.
    await page.click('#restart');
    await waitForRow(page, 23, 'Press space to play the tournament');
    check(!(await page.isVisible('#copy-results')), 'copy results: not offered after a restart');
    await page.evaluate(() => window.term.paste(`${' '.repeat(22)}x`));
    await waitForExit(page);
    check(await copy() === expected, 'copy results after a paste of all the keys ended the program');
  } finally {
    await context.close();
  }
  for (const copies of [true, false]) {
    const fallback = await browser.newContext(layouts.desk);
    try {
      await fallback.addInitScript(`
          Object.defineProperty(Navigator.prototype, 'clipboard', {get: () => undefined});
          Document.prototype.execCommand = function (command) {
            const box = document.activeElement;
            window.copiedText = command === 'copy' ?
                box?.value?.slice(box.selectionStart, box.selectionEnd) : undefined;
            return ${copies};
          };`);
      const page = await openProgram(fallback, 'pairmatch');
      await toResults(page, 100);
      await page.click('#copy-results');
      const shown = await page.evaluate(() => {
        const box = document.getElementById('results-text');
        return {copied: window.copiedText, visible: box.checkVisibility(), value: box.value,
                said: document.getElementById('kept-said').textContent,
                focus: document.activeElement?.closest('#terminal') !== null};
      });
      check(shown.copied === expected && shown.visible === !copies &&
            (!shown.visible || shown.value === expected) && shown.focus &&
            (copies ? shown.said === 'Copied.' : shown.said !== 'Copied.'),
            `copy results without the clipboard API, the copy ${copies ? 'working' : 'failing'}: ` +
            `${JSON.stringify(shown).slice(0, 300)}`);
    } finally {
      await fallback.close();
    }
  }
}

// The pixels in which two shots of the grid differ by more than `tolerance` in a channel; all of
// them where the sizes differ.
function pixelsDiffering(a, b, tolerance = 0) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height;
  let different = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    if (Math.abs(a.data[i] - b.data[i]) > tolerance ||
        Math.abs(a.data[i + 1] - b.data[i + 1]) > tolerance ||
        Math.abs(a.data[i + 2] - b.data[i + 2]) > tolerance) {
      ++different;
    }
  }
  return different;
}

// popshift's paper in two shots of one chart: a sixel picture paints it in whole percent (0,0,171
// for 170), and leaves it to the cells' own blue (exactly 0,0,170) where they show it already,
// which depends on what was shown before.  One percent apart is the same colour.
const sixelStep = 3;

// `program` of the site at `base` once it shows `text` on row `row`, with the page's errors
// collected in `errors`; where it never does, the page closed and what the page said reported.
async function startedAt(context, base, program, [row, text], where) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${base}/index.html?program=${program}`);
  const opened = await page.waitForFunction(() => window.term !== undefined ||
                                                  !document.getElementById('failed').hidden,
                                            null, {timeout}).then(() => true, () => false);
  const shown = opened && await page.evaluate(() => window.term !== undefined) &&
      await waitForRow(page, row, text).then(() => true, () => false);
  check(shown, `${program} ${where} starts (${(await page.textContent('#failed')).trim()})`);
  if (!shown) await page.close();
  return shown ? {page, errors} : {};
}

// The site opened from its files, at file: URLs, where the page may fetch none of them and keeps
// no site: both programs start and play, in the page's own font and with no page error; popshift's
// chart, at two densities, as the console holds it and pixel for pixel as over http, where the
// page loads none of the scripts that carry the code for file: URLs.
async function fileUrlRun(canvas) {
  const files = pathToFileURL(site).href;
  for (const [name, dpr] of [['desk', 1], ['phone', 2.625]]) {
    const shots = [];
    for (const base of [origin, files]) {
      const where = `${base === files ? 'from a file: URL' : 'over http'}, ${name} at ${dpr}`;
      const context = await browser.newContext({...layouts[name], deviceScaleFactor: dpr});
      const fileScripts = [];
      context.on('request', (request) => {
        if (request.url().endsWith('.wasm.js')) fileScripts.push(request.url());
      });
      try {
        const {page, errors} = await startedAt(context, base, 'popshift', [9, 'delta = '], where);
        if (!page) continue;
        await popshiftToQuestion(page);
        shots.push({grid: await page.evaluate(() => window.xtermInternals.grid(window.term)),
                    shot: await gridShot(page)});
        if (base !== files) {
          check(fileScripts.length === 0, `popshift ${where}: no script for file: URLs loaded ` +
                                          `(${fileScripts.join(', ')})`);
          continue;
        }
        checkComparison(await compareWithConsole(page, (row) => canvas.rows[row - 1], canvas),
                        `popshift ${where}`);
        check(await pageFontLoaded(page), `popshift ${where}: the page's own font`);
        await page.keyboard.press('n');
        await waitForExit(page);
        check(await page.evaluate(() => window.exitStatus) === 0 && errors.length === 0,
              `popshift ${where}: N ends with status 0, no page error (${errors.join('; ')})`);
      } finally {
        await context.close();
      }
    }
    if (shots.length < 2) continue;
    const [http, file] = shots;
    const different = pixelsDiffering(http.shot, file.shot);
    check(JSON.stringify(http.grid) === JSON.stringify(file.grid) && different === 0,
          `popshift, ${name} at ${dpr}: from a file: URL the cells and the chart of http ` +
          `(${file.grid.cellWidth}x${file.grid.cellHeight} against ` +
          `${http.grid.cellWidth}x${http.grid.cellHeight}, ${different} pixels differ)`);
  }
  const context = await browser.newContext(layouts.desk);
  try {
    const where = 'from a file: URL';
    const {page, errors} = await startedAt(context, files, 'pairmatch',
                                           [23, 'Press space to play the tournament'], where);
    for (const pairing of page ? pairings.slice(0, 3) : []) {
      await waitForKey(page);
      await page.keyboard.press('Space');
      await waitForRow(page, 1, pairing);
      await waitForRow(page, 24, 'Press space');
    }
    if (page) {
      check((await rowText(page, 1)).includes(pairings[2]) && errors.length === 0,
            `pairmatch ${where} plays its first three matches (${await rowText(page, 1)}), ` +
            `no page error (${errors.join('; ')})`);
    }
  } finally {
    await context.close();
  }
}

// Links that play a run (run_link.js).  `keys` split by commas: each entry typed and ended by
// Enter, Y and N (popshift's answer), Space and X (pairmatch's keys) alone.
const linkTo = (program, keys, base = origin) =>
  `${base}/index.html?program=${program}&keys=${keys}`;
// Every cell of the terminal's screen as xterm.js holds it: its character and colours (a blank's
// background only, all it shows).
const screenCells = (page) => page.evaluate(() => {
  const cells = [];
  const cell = window.term.buffer.active.getNullCell();
  for (let row = 0; row < 25; ++row) {
    const line = window.term.buffer.active.getLine(row);
    for (let column = 0; column < 80; ++column) {
      line.getCell(column, cell);
      const character = cell.getChars().trim();
      cells.push(`${character} ${character ? cell.getFgColor() : ''} ${cell.getBgColor()}`);
    }
  }
  return cells;
});
// Keys pressed by hand as a person does, 100 ms apart; popshift's entries typed and ended by
// Enter.
async function typeByHand(page, keys) {
  for (const key of keys) {
    await page.keyboard.press(key);
    await page.waitForTimeout(100);
  }
}
const popshiftKeys = (entries) => entries.flatMap(
    (entry) => (/^[yn]$/i.test(entry) ? [entry] : [...entry, 'Enter']));
// The screen once the run's question shows and nothing more comes.
async function atQuestion(page) {
  await waitForRow(page, 25, 'Continue (Y/N)?');
  await settled(page);
  return {shot: await gridShot(page), cells: await screenCells(page)};
}

// A link's run against the same keys typed by hand: popshift's chart with the console's cells
// and pixel for pixel, again after a resize and on a phone; two runs, a refused delta and a
// capped ALL C; a link that stops at an entry, the rest typed; and pairmatch's.
async function linkRun(canvas) {
  const context = await browser.newContext(layouts.desk);
  try {
    for (const entries of [['0.9', '0.2', '0.3'], ['2', '0.5', '0.7', '0.6', 'y', '0.95', '1e-1', '7']]) {
      const what = `the link ${entries.join(',')}`;
      const linked = await context.newPage();
      const errors = [];
      linked.on('pageerror', (error) => errors.push(error.message));
      await linked.goto(linkTo('popshift', entries.join(',')));
      const played = await atQuestion(linked);
      if (entries.length === 3) {
        checkComparison(await compareWithConsole(linked, (row) => canvas.rows[row - 1], canvas),
                        `popshift, ${what}`);
        // Fitted again to a smaller window: the chart drawn anew, the offer under it in view.
        const count = await linked.evaluate(() => window.lastPicture.count);
        await linked.setViewportSize({width: 1200, height: 550});
        await waitUntil(linked, (before) => window.lastPicture.count > before, count);
        await settled(linked);
        checkComparison(await compareWithConsole(linked, (row) => canvas.rows[row - 1], canvas),
                        `popshift, ${what}, resized`);
        check(await linked.evaluate(() => document.getElementById('run-link')
            .getBoundingClientRect().bottom <= window.innerHeight),
              `popshift, ${what}, resized: the offer of its link in the window`);
      }
      const {page} = await popshiftAtFirstPrompt(context);
      await typeByHand(page, popshiftKeys(entries.slice(0, entries.indexOf('y') + 1)));
      if (entries.includes('y')) await waitForRow(page, 9, 'delta = ');
      await typeByHand(page, popshiftKeys(entries.slice(entries.indexOf('y') + 1)));
      const typed = await atQuestion(page);
      const pixels = pixelsDiffering(played.shot, typed.shot, sixelStep);
      const cells = played.cells.filter((cell, n) => cell !== typed.cells[n]).length;
      check(pixels === 0 && cells === 0 && errors.length === 0,
            `popshift, ${what}: the chart typed by hand (${pixels} pixels, ${cells} cells ` +
            `differ; errors: ${errors.join('; ')})`);
      await linked.close();
      await page.close();
    }

    // A link that stops at an entry: the rest typed by hand, with Home and Insert to edit.
    const handed = await context.newPage();
    await handed.goto(linkTo('popshift', '0.9,0.2'));
    await waitForRow(handed, 14, 'ALL C = ');
    await waitForKey(handed);
    await typeByHand(handed, ['3', 'Home', 'Insert', '0', '.', 'Enter']);
    await atQuestion(handed);
    checkComparison(await compareWithConsole(handed, (row) => canvas.rows[row - 1], canvas),
                    'popshift, the link 0.9,0.2 and 0.3 typed by hand with an insert');
    await handed.close();
    await pairmatchLinkRun(context);
  } finally {
    await context.close();
  }
  // On a phone at a ratio of 2.625: the link's chart as the console holds it.
  const phone = await browser.newContext({...layouts.phone, deviceScaleFactor: 2.625});
  try {
    const page = await phone.newPage();
    await page.goto(linkTo('popshift', '0.9,0.2,0.3'));
    await atQuestion(page);
    checkComparison(await compareWithConsole(page, (row) => canvas.rows[row - 1], canvas),
                    'popshift, the link 0.9,0.2,0.3 on a phone at a ratio of 2.625');
  } finally {
    await phone.close();
  }
}

// pairmatch's whole tournament from a link of Spaces, to its results: cell for cell and pixel for
// pixel the screen typed by hand; X then ends it.
async function pairmatchLinkRun(context) {
  const spaces = Array(pairings.length + 1).fill('Space');
  const linked = await context.newPage();
  await linked.goto(linkTo('pairmatch', spaces.join(',')));
  await waitForRow(linked, 24, 'Press X to exit');
  await settled(linked);
  const page = await openProgram(context, 'pairmatch');
  await waitForRow(page, 23, 'Press space to play the tournament');
  await typeByHand(page, spaces);
  await waitForRow(page, 24, 'Press X to exit');
  await settled(page);
  const [a, b] = [await screenCells(linked), await screenCells(page)];
  const pixels = pixelsDiffering(await gridShot(linked), await gridShot(page));
  const cells = a.filter((cell, n) => cell !== b[n]).length;
  check(pixels === 0 && cells === 0,
        `pairmatch, a link of ${spaces.length} Spaces: the results typed by hand ` +
        `(${pixels} pixels, ${cells} cells differ)`);
  check(!(await linked.isVisible('#copy-link')), 'pairmatch offers no link to a run');
  await linked.keyboard.press('x');
  await waitForExit(linked);
  check(await linked.evaluate(() => window.exitStatus) === 0, 'pairmatch, after a link: X ends it');
  await linked.close();
  await page.close();
}

// Links with anything but the keys a program takes: refused with a word in the page's status,
// nothing typed, nothing of the link in the page.  The text `zq` marks what is the link's; each
// refused entry of popshift's follows one it takes, which typed would move on to "ALL D = ".
const markup = encodeURIComponent('<img src=x onerror="window.injected=1">zq');
const script = encodeURIComponent('<script>window.injected=1</script>zq');
const notTyped = "The link's keys were not typed: ";
const popshiftTakes = ' is not a key popshift takes (a number for an entry, or Y or N).';
const refusedLinks = [
  ['markup', `program=popshift&keys=0.9,${markup}`, `${notTyped}entry 2${popshiftTakes}`],
  ['a script', `program=popshift&keys=0.9,${script}`, `${notTyped}entry 2${popshiftTakes}`],
  ['over-long', `program=popshift&keys=${'0.9,'.repeat(64)}zq`,
   `${notTyped}they are longer than 256 characters.`],
  ['a carriage return in an entry', 'program=popshift&keys=0.9,0.2%0D0.3,zq',
   `${notTyped}entry 2${popshiftTakes}`],
  ['an escape', 'program=popshift&keys=0.9,%1B[A,zq', `${notTyped}entry 2${popshiftTakes}`],
  ['a letter', 'program=popshift&keys=0.9,0.2a,zq', `${notTyped}entry 2${popshiftTakes}`],
  ['a character not ASCII', `program=popshift&keys=0.9,${encodeURIComponent('\uff10.2')},zq`,
   `${notTyped}entry 2${popshiftTakes}`],
  ['a semicolon', 'program=popshift&keys=0.9,0.2;0.3,zq', `${notTyped}entry 2${popshiftTakes}`],
  ['keys twice', 'program=popshift&keys=0.9&keys=zq', `${notTyped}the link gives them more than once.`],
  ['a number for pairmatch', 'program=pairmatch&keys=Space,0.9,zq',
   `${notTyped}entry 2 is not a key pairmatch takes (Space or X).`],
  ['an unknown program', `program=${encodeURIComponent('<b>zq</b>')}&keys=0.9`,
   'This page has no program of the name the link gives: choose one below.'],
  ['no program', 'keys=0.9,zq', `${notTyped}the link names no program.`],
];
async function refusedLinkRun() {
  const context = await browser.newContext(layouts.desk);
  try {
    for (const [name, query, said] of refusedLinks) {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      page.on('dialog', (dialog) => dialog.dismiss());
      await page.goto(`${origin}/index.html?${query}`);
      const program = /program=(popshift|pairmatch)&/.exec(query)?.[1];
      let untouched = true;
      if (program === 'popshift') {
        await waitForRow(page, 9, 'delta = ');
        await waitForKey(page);
        await settled(page);
        const rows = await Promise.all([9, 12, 14].map((row) => rowText(page, row)));
        untouched = rows[0].trim() === 'delta =' && rows[1].trim() === '' && rows[2].trim() === '';
      } else if (program === 'pairmatch') {
        await waitForRow(page, 23, 'Press space to play the tournament');
        await waitForKey(page);
        await settled(page);
        untouched = (await rowText(page, 23)).includes('Press space');
      } else {
        untouched = await page.isVisible('#choice') &&
            await page.evaluate(() => window.term === undefined);
      }
      const page_ = await page.evaluate(() => ({
        html: document.documentElement.outerHTML, injected: window.injected,
        said: document.getElementById('run-link-text').textContent,
        shown: !document.getElementById('run-link').hidden,
      }));
      check(untouched && page_.said === said && page_.shown && !page_.html.includes('zq') &&
            page_.injected === undefined && errors.length === 0,
            `a link with ${name}: refused (said "${page_.said}"), nothing typed (${untouched}), ` +
            `nothing of it in the page (${!page_.html.includes('zq') && page_.injected === undefined})`);
      await page.close();
    }
  } finally {
    await context.close();
  }
}

// After popshift's run, typed by hand with edits and a refused ALL D, the page offers the link to
// it, made of the values the entries gave: copied onto the clipboard, or shown where the browser
// has no Clipboard API (here under a sub-path); the offer takes neither the focus nor a key, goes
// with the next run, and the link plays the same chart.
async function copyLinkRun() {
  const typedKeys = ['0', '.', '9', '7', '7', 'Backspace', 'Backspace', '5', 'Enter', '2', 'Enter',
                     '1', 'e', '-', '1', 'Enter', '7', 'Enter'];
  for (const [name, clipboard, base] of [['the clipboard', true, origin],
                                         ['no Clipboard API', false, `${origin}/ipd`]]) {
    const context = await browser.newContext(layouts.desk);
    try {
      if (clipboard) {
        await context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin});
      } else {
        await context.addInitScript(`Object.defineProperty(Navigator.prototype, 'clipboard',
                                                           {get: () => undefined})`);
      }
      const page = await context.newPage();
      await page.goto(`${base}/index.html?program=popshift`);
      await waitForRow(page, 9, 'delta = ');
      await waitForKey(page);
      const before = await page.isVisible('#copy-link');
      await typeByHand(page, typedKeys);
      const typed = await atQuestion(page);
      check(!before && await page.isVisible('#copy-link'), `${name}: the offer after the run only`);
      await page.click('#copy-link');
      await page.waitForFunction(() => document.getElementById('run-link-text').textContent !== '',
                                 null, {timeout});
      const expected = `${base}/index.html?program=popshift&keys=0.95,0.1,7`;
      const shown = await page.evaluate(() => ({
        href: document.getElementById('run-link-address').href,
        said: document.getElementById('run-link-text').textContent,
        focused: document.activeElement?.closest('#terminal') !== null,
      }));
      const link = clipboard ? await page.evaluate(() => navigator.clipboard.readText()) : shown.href;
      check(link === expected && shown.href === expected &&
            shown.said === (clipboard ? 'Copied the link to this run:' :
                                        'Copy the link to this run from here:'),
            `${name}: the link to the run (${link}; said "${shown.said}")`);
      check(shown.focused, `${name}: the terminal keeps the keyboard's focus`);
      // Y goes to the program: the next run, without the offer.
      await page.keyboard.press('y');
      const next = await waitUntil(page, () => !(window.term.buffer.active.getLine(24)
          ?.translateToString(true) ?? '').includes('Continue') &&
          document.getElementById('run-link').hidden);
      check(next, `${name}: Y starts the next run, the offer and the link shown go`);
      const replay = await context.newPage();
      await replay.goto(link);
      const played = await atQuestion(replay);
      const pixels = pixelsDiffering(played.shot, typed.shot, sixelStep);
      const cells = played.cells.filter((cell, n) => cell !== typed.cells[n]).length;
      check(pixels === 0 && cells === 0,
            `${name}: the link plays the chart typed (${pixels} pixels, ${cells} cells differ)`);
    } finally {
      await context.close();
    }
  }
}

// A link from a file: URL, where the program's code comes from the script beside it: refused
// there as anywhere, played there as anywhere, and the link to a run keeps the file's path.  A
// link on a site kept by its service worker plays its run with the server gone.
async function linkElsewhereRun() {
  const context = await browser.newContext(layouts.desk);
  try {
    const file = pathToFileURL(path.join(site, 'index.html')).href;
    const page = await context.newPage();
    await page.goto(`${file}?program=popshift&keys=0.9,${markup}`);
    await page.waitForFunction(() => document.getElementById('run-link-text')?.textContent,
                               null, {timeout});
    const made = await page.evaluate(() => {
      for (const [prompt, value] of [['delta = ', 0.9], ['ALL D = ', 0.2], ['ALL C = ', 0.3]]) {
        runLink.noteEntry(prompt, value);
      }
      return runLink.address();
    });
    check((await page.textContent('#run-link-text')) === `${notTyped}entry 2${popshiftTakes}` &&
          made === `${file}?program=popshift&keys=0.9,0.2,0.3`,
          `a file: URL: the link refused, the link to a run ${made}`);
    await page.close();
    const fromFile = await context.newPage();
    await fromFile.goto(`${file}?program=popshift&keys=0.9,0.2,0.3`);
    const shown = await waitForRow(fromFile, 25, 'Continue (Y/N)?').then(() => true, () => false);
    check(shown && (await rowText(fromFile, 22)).includes('delta=.900'),
          'a file: URL: a link plays its run');
    await fromFile.close();

    const own = await serveSite(site);
    const kept = await keptPage(context, `${own.origin}/index.html?program=popshift`);
    await kept.close();
    own.server.close();
    own.server.closeAllConnections();
    const offline = await context.newPage();
    await offline.goto(linkTo('popshift', '0.9,0.2,0.3', own.origin));
    const played = await waitForRow(offline, 25, 'Continue (Y/N)?').then(() => true, () => false);
    check(played && (await rowText(offline, 22)).includes('delta=.900'),
          'offline: a link plays its run from the kept site');
  } finally {
    await context.close();
  }
}

async function loadTime(context) {
  const page = await context.newPage();
  const started = performance.now();
  await page.goto(`${origin}/index.html?program=pairmatch`);
  await waitForKey(page);
  const time = performance.now() - started;
  await page.close();
  return time;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Each part's time, a figure.  PAGE_TEST_PARTS (names, comma-separated) runs only those parts.
const times = [];
const parts = process.env.PAGE_TEST_PARTS?.split(',');
async function timed(name, run) {
  if (parts && !parts.includes(name)) return undefined;
  const started = performance.now();
  const result = await run();
  times.push(`${name} ${((performance.now() - started) / 1000).toFixed(1)} s`);
  return result;
}

try {
  const context = await browser.newContext({viewport: {width: 1100, height: 700}});
  const keyToScreen = await timed('pairmatch', () => pairmatchRun(context));
  await timed('popshift', () => popshiftRun(context));
  await timed('endings', () => endingsRun(context));
  await timed('phone', () => phoneRun());
  await timed('details', () => detailsRun(context));
  const canvas = consoleCells();
  await timed('densities', () => densityRuns(canvas));
  await timed('cursor', () => cursorRun());
  await timed('density change', () => densityChange(canvas));
  await timed('another monospace', () => otherMonospaceRun(canvas));
  await timed('sideways', () => sidewaysRun());
  await timed('touch keys', () => touchKeysRun());
  await timed('input', () => inputRun());
  await timed('load errors', () => loadErrorRun());
  await timed('offline', () => offlineRun());
  await timed('update', () => updateRun());
  await timed('no service worker', () => noWorkerRun());
  await timed('save picture', () => savePictureRun());
  await timed('copy results', () => copyResultsRun());
  await timed('file URL', () => fileUrlRun(canvas));
  await timed('link', () => linkRun(canvas));
  await timed('link refused', () => refusedLinkRun());
  await timed('copy link', () => copyLinkRun());
  await timed('link elsewhere', () => linkElsewhereRun());

  // Under a sub-path: every path of the site is relative.
  const sub = await context.newPage();
  await sub.goto(`${origin}/ipd/index.html?program=pairmatch`);
  await waitForRow(sub, 23, 'Press space to play the tournament');
  check(true, 'the site works under a sub-path');
  await sub.close();

  // The page alone offers both programs.
  const choice = await context.newPage();
  await choice.goto(`${origin}/index.html`);
  check(await choice.isVisible('a[href="?program=pairmatch"]') &&
        await choice.isVisible('a[href="?program=popshift"]'), 'index.html offers both programs');
  await choice.close();

  const cold = [];
  const warm = [];
  for (let n = 0; n < 5; ++n) {
    const fresh = await browser.newContext();
    cold.push(await loadTime(fresh));
    warm.push(await loadTime(fresh));
    await fresh.close();
  }
  // The scripts that run on the way to the first wait for a key are compiled while they download,
  // off the main thread, as the hint on their first line asks: only there does it count.
  for (const file of ['page.js', 'run_link.js', 'pairmatch.js', 'popshift.js', 'vendor/xterm.js',
                      'vendor/addon-image.js']) {
    const first = (await readFile(path.join(site, file), 'utf8')).split('\n', 1)[0];
    check(first === '//# allFunctionsCalledOnLoad',
          `${file} begins with the compile hint (${first.slice(0, 72)})`);
  }
  for (const name of ['pairmatch', 'popshift']) {
    for (const extension of ['wasm', 'js']) {
      const bytes = await readFile(path.join(site, `${name}.${extension}`));
      console.log(`[ figure   ] ${name}.${extension}: ${bytes.length} bytes, ` +
                  `${gzipSync(bytes, {level: 9}).length} gzipped`);
    }
  }
  console.log(`[ figure   ] load to the first key wait, median of 5: cold ${median(cold).toFixed(1)} ms, ` +
              `warm ${median(warm).toFixed(1)} ms`);
  if (keyToScreen !== undefined) {
    console.log(`[ figure   ] key to finished pairing screen, median of 21: ${keyToScreen.toFixed(1)} ms`);
  }
  console.log(`[ figure   ] time of each part: ${times.join(', ')}`);
} catch (error) {
  ++failed;
  console.log(`FAILED: ${error.message}`);
} finally {
  await browser.close();
  server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
