// The page's speed, measured side by side in one run against a bare page with the same xterm.js:
// cold loads (each in a fresh browser context) from navigation to the first wait for a key, for
// pairmatch, popshift and the bare pages (popshift's with the image addon it loads), and for the
// programs on to their first screen taken by the terminal; and, in the page, from a key to the
// finished pairing screen (the key's arrival to the terminal's having taken the frame).  A
// benchmark, not a test: it prints the figures and the ratios.
//   node web/test/load_bench.mjs [site directory] [loads]
import {readFile} from 'node:fs/promises';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';
import {serveSite} from './site_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] ?? path.join(here, '..', '..', 'build-web'));
const loads = Number(process.argv[3] ?? 15);
// The bare pages: the same xterm.js with the page's own font (preloaded and loaded before the
// terminal opens, as xterm.js measures its cells then), an 80x25 terminal with the page's options
// opened and focused, and nothing else; the second with the image addon that popshift's page
// loads.  Their scripts are xterm.js's as published (web/node_modules), without the compile hint
// the site's copies begin with.
const barePage = (addon) => `<!doctype html><html><head><meta charset="utf-8">
<link rel="preload" href="page-font.woff2" as="font" type="font/woff2" crossorigin>
<link rel="stylesheet" href="vendor/xterm.css">
<style>@font-face { font-family: "ipd mono"; src: url("page-font.woff2") format("woff2");
                    font-display: block; }</style></head><body><div id="terminal"></div>
<script src="stock/xterm.js"></script>${addon ? '<script src="stock/addon-image.js"></script>' : ''}
<script>
document.fonts.load('16px "ipd mono"').then(() => {
  const term = new Terminal({cols: 80, rows: 25, fontSize: 15, fontFamily: '"ipd mono"',
                             scrollback: 0, cursorBlink: false, allowProposedApi: true,
                             theme: {background: '#000000', foreground: '#aaaaaa'}});
  ${addon ? 'term.loadAddon(new ImageAddon.ImageAddon({sixelSupport: true}));' : ''}
  term.open(document.getElementById('terminal'));
  term.focus();
  term.onData(() => {});
  window.firstKeyWait = performance.now();
});
</script></body></html>`;

const published = path.join(here, '..', 'node_modules', '@xterm');
const stock = async (file) => ({type: 'text/javascript',
                                body: await readFile(path.join(published, file))});
const {server, origin} = await serveSite(site, {
  '/bare.html': barePage(false), '/bare-images.html': barePage(true),
  '/stock/xterm.js': await stock('xterm/lib/xterm.js'),
  '/stock/addon-image.js': await stock('addon-image/lib/addon-image.js')});
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu'],
});

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

// The first wait for a key; and, for a program, when the terminal had taken its first screen
// (its row `row`, from 1, showing `text`): popshift's first wait is for the terminal's answers
// to its graphics probe, and its first screen comes after them.
async function coldLoad(address, screen) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.firstKeyWait !== undefined, null, {timeout: 30000});
  const time = await page.evaluate(() => window.firstKeyWait);
  let shown;
  if (screen) {
    await page.waitForFunction(
        ([row, text]) => window.waitingForKey === true &&
            (window.term.buffer.active.getLine(row - 1)?.translateToString(true) ?? '').includes(text),
        screen, {timeout: 30000, polling: 'raf'});
    shown = await page.evaluate(() => window.lastScreenAt);
  }
  await context.close();
  return {time, shown};
}

const pages = {bare: `${origin}/bare.html`, bareImages: `${origin}/bare-images.html`,
               pairmatch: `${origin}/index.html?program=pairmatch`,
               popshift: `${origin}/index.html?program=popshift`};
const screens = {pairmatch: [23, 'Press space to play the tournament'], popshift: [9, 'delta = ']};
const times = {bare: [], bareImages: [], pairmatch: [], popshift: []};
const shownAt = {pairmatch: [], popshift: []};
// Interleaved, so that the machine's moods fall on all three alike.
for (let n = 0; n < loads; ++n) {
  for (const name of Object.keys(pages)) {
    const {time, shown} = await coldLoad(pages[name], screens[name]);
    times[name].push(time);
    if (screens[name]) shownAt[name].push(shown);
  }
}

// Key to screen: the tournament's 21 pairings, three times over.
const keyToScreen = [];
const context = await browser.newContext({viewport: {width: 1100, height: 700}});
for (let round = 0; round < 3; ++round) {
  const page = await context.newPage();
  await page.goto(pages.pairmatch);
  for (let n = 0; n < 21; ++n) {
    await page.waitForFunction(() => window.waitingForKey === true, null, {polling: 'raf'});
    await page.keyboard.press('Space');
    await page.waitForFunction(
        () => window.waitingForKey === true && window.lastScreenAt > window.lastKeyAt &&
              (window.term.buffer.active.getLine(23)?.translateToString(true) ?? '').includes('Press space'),
        null, {polling: 'raf'});
    if (n > 0) keyToScreen.push(await page.evaluate(() => window.lastScreenAt - window.lastKeyAt));
  }
  await page.close();
}
await browser.close();
server.close();

const median = (values) => quantile(values, 0.5);
for (const name of Object.keys(times)) {
  console.log(`[ figure   ] cold load to the first key wait, ${name}: median ${median(times[name]).toFixed(1)} ms ` +
              `of ${loads} (p95 ${quantile(times[name], 0.95).toFixed(1)} ms)`);
}
for (const name of Object.keys(shownAt)) {
  console.log(`[ figure   ] cold load to the first screen taken by the terminal, ${name}: median ` +
              `${median(shownAt[name]).toFixed(1)} ms of ${loads} (p95 ${quantile(shownAt[name], 0.95).toFixed(1)} ms)`);
}
for (const [name, bare] of [['pairmatch', 'bare'], ['popshift', 'bareImages']]) {
  console.log(`[ figure   ] ${name} against the bare page${bare === 'bare' ? '' : ' with the image addon'}: ` +
              `${(median(times[name]) / median(times[bare])).toFixed(2)}`);
}
console.log(`[ figure   ] key to finished pairing screen, ${keyToScreen.length} keys: p50 ` +
            `${quantile(keyToScreen, 0.5).toFixed(1)} ms, p95 ${quantile(keyToScreen, 0.95).toFixed(1)} ms`);
