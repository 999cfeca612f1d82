// The web page end to end: serves the built site (build-web/) on 127.0.0.1, drives Debian's
// Chromium headless through playwright-core, types real keys and checks the screens, the text
// through xterm.js's buffer and the chart's colours from a screenshot.  Prints the figures (sizes,
// load times, key to screen) and ends with "N passed, N failed".
//   node web/test/page_test.mjs [site directory]
import {readFile} from 'node:fs/promises';
import {gzipSync} from 'node:zlib';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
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

async function openProgram(context, program) {
  const page = await context.newPage();
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
  await page.goto(`${origin}/index.html?program=${program}`);
  return page;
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

// The colours of the terminal's pixels in a screenshot, counted.
async function terminalColours(page) {
  const shot = PNG.sync.read(await page.locator('#terminal .xterm-screen').screenshot());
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
      await waitForRow(page, 9, 'delta = ');
      await waitForKey(page);
      for (const entry of ['0.9', '0.2', '0.3']) {
        await page.keyboard.type(entry);
        await page.keyboard.press('Enter');
        await waitForKey(page);
      }
      await waitForRow(page, 25, 'Continue (Y/N)?');
      // The last picture has arrived once the page has had a moment with nothing new.
      await page.waitForTimeout(300);
      const shot = await page.locator('#terminal .xterm-screen').screenshot();
      if (run === 1) {
        first = PNG.sync.read(shot);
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
        const again = PNG.sync.read(shot);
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
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`${origin}/index.html?program=popshift`);
    await waitForRow(page, 9, 'delta = ');
    await waitForKey(page);
    check(await page.evaluate(() => window.term._core.coreService.isCursorHidden === false),
          'popshift: the cursor shows at an entry');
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
    check(await page.evaluate(() => window.term._core.coreService.isCursorHidden === true),
          `${where}: the title shows no cursor`);
    check(await page.isVisible('#keys button'), `${where}: on-screen keys on a touch screen`);
    await page.click('#keys button:text("Space")');
    await waitForRow(page, 1, '1: ALWAYS D  vs. 1: ALWAYS D');
    check(true, `${where}: the on-screen Space started the tournament`);
    // Turned: fitted again.
    await page.setViewportSize({width: height, height: width});
    await page.waitForTimeout(200);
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

// From navigation to the program's first wait for a key, in milliseconds.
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

try {
  const context = await browser.newContext({viewport: {width: 1100, height: 700}});
  const keyToScreen = await pairmatchRun(context);
  await popshiftRun(context);
  await endingsRun(context);
  await phoneRun();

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
  for (const name of ['pairmatch', 'popshift']) {
    for (const extension of ['wasm', 'js']) {
      const bytes = await readFile(path.join(site, `${name}.${extension}`));
      console.log(`[ figure   ] ${name}.${extension}: ${bytes.length} bytes, ` +
                  `${gzipSync(bytes, {level: 9}).length} gzipped`);
    }
  }
  console.log(`[ figure   ] load to the first key wait, median of 5: cold ${median(cold).toFixed(1)} ms, ` +
              `warm ${median(warm).toFixed(1)} ms`);
  console.log(`[ figure   ] key to finished pairing screen, median of 21: ${keyToScreen.toFixed(1)} ms`);
} catch (error) {
  ++failed;
  console.log(`FAILED: ${error.message}`);
} finally {
  await browser.close();
  server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
