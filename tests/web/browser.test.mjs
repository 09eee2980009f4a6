// The browser build in a real browser: Debian's Chromium, headless, driven through the DevTools protocol
// (puppeteer-core). The page is served from the built folder on a free port of this machine; keys are real
// key events; the screen is read back from the canvas and compared with the golden frames, or with frames
// composed from the font atlas and the golden gradient where a run's time makes a frame unique. run-web-tests.sh
// builds the folder and sets the environment.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const site = process.env.TOVELMI_WEB_SITE;
const atlasFile = process.env.TOVELMI_WEB_ATLAS;
const goldenDir = process.env.TOVELMI_GOLDEN_DIR;
const outputDir = process.env.TOVELMI_TEST_OUTPUT_DIR || os.tmpdir();
const require = createRequire(path.join(process.env.TOVELMI_WEB_CLIENT, 'package.json'));
const puppeteer = require('puppeteer-core');

const W = 256;
const H = 64;
const kNeededDigits = 139;
const kLockName = 'v96yvr';

// ---------------------------------------------------------------------------------------------------------
// The static server: the built folder, plus an empty page of the same origin for preparing and reading
// IndexedDB while the game is not loaded.
let server;
let origin;
const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.wav': 'audio/wav' };

function serve(request, response) {
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  if (name === '/blank.html') {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!DOCTYPE html><title>blank</title>');
    return;
  }
  const file = path.join(site, path.normalize(name === '/' ? '/index.html' : name));
  if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
                            'Cache-Control': 'no-store' });
  response.end(fs.readFileSync(file));
}

// ---------------------------------------------------------------------------------------------------------
// The browser: Debian's chromium from PATH, a fresh profile, no sandbox only when running as root.
let browser;
let profile;

function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

// Counts what runs on the page's event loop, before any of the page's own scripts: timer and animation
// frame callbacks, canvas presentations and Web Audio starts.
function instrument() {
  const counts = { timers: 0, frames: 0, presents: 0, soundStarts: 0 };
  window.__counts = counts;
  const wrapTimer = (name) => {
    const original = window[name];
    window[name] = function (callback, ...rest) {
      if (typeof callback !== 'function') return original.call(window, callback, ...rest);
      return original.call(window, function (...args) {
        counts.timers++;
        return callback.apply(this, args);
      }, ...rest);
    };
  };
  wrapTimer('setTimeout');
  wrapTimer('setInterval');
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = (callback) => raf.call(window, (t) => {
    counts.frames++;
    callback(t);
  });
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    counts.presents++;
    return put.apply(this, args);
  };
  if (typeof AudioBufferSourceNode === 'function') {
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
      counts.soundStarts++;
      return start.apply(this, args);
    };
  }
}

const pageErrors = [];

async function openPage(context, options = {}) {
  const page = await context.newPage();
  await page.setViewport({ width: options.width || 1100, height: options.height || 500, deviceScaleFactor: 1 });
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  page.consoleLines = [];
  page.on('console', (message) => page.consoleLines.push(message.text()));
  await page.evaluateOnNewDocument(instrument);
  if (options.withoutAudio) {
    await page.evaluateOnNewDocument(() => {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    });
  }
  return page;
}

async function startGame(page) {
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => typeof TovelmiWeb === 'object' && (TovelmiWeb.shownAt !== null || TovelmiWeb.exitCode !== null),
                             { timeout: 10000 });
}

before(async () => {
  assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'the built web folder is missing');
  server = http.createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tovelmi-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args, userDataDir: profile });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

// ---------------------------------------------------------------------------------------------------------
// Frames: RGBA bytes, 256 x 64 unless said otherwise.
async function canvasFrame(page) {
  const bytes = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
  return Uint8Array.from(bytes);
}

// PNG bytes decoded by the browser, without colour conversion.
async function decodePng(page, bytes) {
  const decoded = await page.evaluate(async (base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([data], { type: 'image/png' }),
                                           { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return { width: bitmap.width, height: bitmap.height,
             pixels: Array.from(context.getImageData(0, 0, bitmap.width, bitmap.height).data) };
  }, Buffer.from(bytes).toString('base64'));
  return { width: decoded.width, height: decoded.height, pixels: Uint8Array.from(decoded.pixels) };
}

async function golden(page, name) {
  const image = await decodePng(page, fs.readFileSync(path.join(goldenDir, `${name}.png`)));
  assert.equal(image.width, W);
  assert.equal(image.height, H);
  return image.pixels;
}

const rgb = (frame, x, y, width = W) => {
  const i = (y * width + x) * 4;
  return (frame[i] << 16) | (frame[i + 1] << 8) | frame[i + 2];
};

// Writes both pictures for a person to look at, and fails with the first differing pixel.
async function expectFrame(page, actual, expected, name) {
  let differing = 0;
  let first = null;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (rgb(actual, x, y) !== rgb(expected, x, y)) {
        differing++;
        if (!first) first = { x, y, actual: rgb(actual, x, y).toString(16), expected: rgb(expected, x, y).toString(16) };
      }
    }
  }
  if (differing === 0) return;
  fs.mkdirSync(outputDir, { recursive: true });
  for (const [suffix, frame] of [['actual', actual], ['expected', expected]]) {
    const url = await page.evaluate((pixels) => {
      const canvas = document.createElement('canvas');
      canvas.width = 256;
      canvas.height = 64;
      const rgba = Uint8ClampedArray.from(pixels);
      for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
      canvas.getContext('2d').putImageData(new ImageData(rgba, 256, 64), 0, 0);
      return canvas.toDataURL('image/png');
    }, Array.from(frame));
    fs.writeFileSync(path.join(outputDir, `web-${name}-${suffix}.png`), Buffer.from(url.split(',')[1], 'base64'));
  }
  assert.fail(`${name}: ${differing} pixels differ, the first at ${JSON.stringify(first)} (pictures in ${outputDir})`);
}

// ---------------------------------------------------------------------------------------------------------
// Reading the screen: glyph cells of the program's font atlas (11 x 17, 16 to a row from character 32),
// compared pixel for pixel over the row's background; texts are right-aligned, read from the last cell.
const kCellW = 11;
const kCellH = 17;

function loadGlyphs() {
  const data = fs.readFileSync(atlasFile);
  const width = data[12] | (data[13] << 8);
  const height = data[14] | (data[15] << 8);
  assert.equal(data[16], 32, 'the atlas is a 32-bit TGA');
  const topFirst = (data[17] & 0x20) !== 0;
  const offset = 18 + data[0];
  const pixel = (x, y) => {
    const stored = topFirst ? y : height - 1 - y;
    const p = offset + (stored * width + x) * 4;
    return { alpha: data[p + 3], color: (data[p + 2] << 16) | (data[p + 1] << 8) | data[p] };
  };
  const glyphs = [];
  for (let code = 32; code < 127; code++) {
    const cx = ((code - 32) % 16) * kCellW;
    const cy = Math.floor((code - 32) / 16) * kCellH;
    const pixels = [];
    for (let dy = 0; dy < kCellH; dy++) {
      for (let dx = 0; dx < kCellW; dx++) {
        const p = pixel(cx + dx, cy + dy);
        pixels.push(p.alpha !== 0 ? p.color : -1);
      }
    }
    glyphs.push({ char: String.fromCharCode(code), pixels });
  }
  return glyphs;
}
const glyphs = atlasFile && fs.existsSync(atlasFile) ? loadGlyphs() : [];

function rowBackgrounds(frame) {
  const result = [];
  for (let y = 0; y < H; y++) {
    const counts = new Map();
    for (let x = 0; x < W; x++) counts.set(rgb(frame, x, y), (counts.get(rgb(frame, x, y)) || 0) + 1);
    let best = 0;
    let bestCount = -1;
    for (const [color, count] of counts) {
      if (count > bestCount || (count === bestCount && color < best)) {
        best = color;
        bestCount = count;
      }
    }
    result.push(best);
  }
  return result;
}

function readCell(frame, backgrounds, x, y) {
  if (x < 0 || y < 0 || x + kCellW > W || y >= H) return null;
  const rows = Math.min(kCellH - 1, H - y);
  for (const glyph of glyphs) {
    let match = true;
    for (let dy = 0; dy < rows && match; dy++) {
      for (let dx = 0; dx < kCellW && match; dx++) {
        const g = glyph.pixels[dy * kCellW + dx];
        match = rgb(frame, x + dx, y + dy) === (g < 0 ? backgrounds[y + dy] : g);
      }
    }
    if (match) return glyph.char;
  }
  return null;
}

function readText(frame, x, y, maxLength = 24, backgrounds = rowBackgrounds(frame)) {
  let text = '';
  for (let cell = x; cell >= 0 && text.length < maxLength; cell -= kCellW) {
    const c = readCell(frame, backgrounds, cell, y);
    if (c === null) break;
    text = c + text;
  }
  return text.trimStart();
}

// Where each screen's texts end (their last cell's left column) and how long they may be.
const kPlayTexts = { problem: [70, 17, 7], entry: [100, 17, 2], lastProblem: [70, 0, 7], lastAnswer: [100, 0, 2],
                     status: [240, 0, 8], time: [240, 45, 16] };
const kResultsTexts = { runAccuracy: [240, 0, 24], clear: [60, 16, 24], runTime: [240, 16, 24],
                        recordAccuracy: [240, 32, 24], newScore: [120, 48, 24], recordTime: [240, 48, 24] };
const kTitleTexts = { title: [200, 0, 24], prompt: [245, 32, 24] };

function readScreen(frame, layout) {
  const backgrounds = rowBackgrounds(frame);
  const texts = {};
  for (const [name, [x, y, n]] of Object.entries(layout)) texts[name] = readText(frame, x, y, n, backgrounds);
  return texts;
}

// The frame that the texts make over the gradient: every pixel of it, so nothing else may be on screen.
function composeFrame(gradient, texts, layout) {
  const frame = new Uint8Array(W * H * 4);
  const backgrounds = rowBackgrounds(gradient);
  const set = (x, y, color) => {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    const i = (y * W + x) * 4;
    frame[i] = color >> 16;
    frame[i + 1] = (color >> 8) & 0xFF;
    frame[i + 2] = color & 0xFF;
    frame[i + 3] = 255;
  };
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) set(x, y, backgrounds[y]);
  for (const [name, [x, y]] of Object.entries(layout)) {
    const text = texts[name];
    for (let k = 0; k < text.length; k++) {
      const glyph = glyphs.find((g) => g.char === text[text.length - 1 - k]);
      const cx = x - k * kCellW;
      for (let dy = 0; dy < kCellH; dy++) {
        for (let dx = 0; dx < kCellW; dx++) {
          const g = glyph.pixels[dy * kCellW + dx];
          if (g >= 0) set(cx + dx, y + dy, g);
        }
      }
    }
  }
  return frame;
}

function parsePlay(texts) {
  const m = /^([1-9]) x ([1-9]) =$/.exec(texts.problem);
  const s = /^(\S+)% (\d+)$/.exec(texts.status);
  return { a: m ? Number(m[1]) : 0, b: m ? Number(m[2]) : 0, solved: s ? Number(s[2]) : -1 };
}

const shownTime = (ms) => `${Math.floor(ms / 3600000)}:${String(Math.floor(ms % 3600000 / 60000)).padStart(2, '0')}:` +
  `${String(Math.floor(ms % 60000 / 1000)).padStart(2, '0')}:${String(Math.floor(ms % 1000 / 10)).padStart(2, '0')}`;
const shownPercent = (value) => `${value.toFixed(2)}%`;

async function waitFor(page, predicate, what, timeout = 5000) {
  const end = Date.now() + timeout;
  let frame;
  for (;;) {
    frame = await canvasFrame(page);
    const result = predicate(frame);
    if (result) return { frame, result };
    if (Date.now() > end) {
      const shown = { play: readScreen(frame, kPlayTexts), results: readScreen(frame, kResultsTexts) };
      assert.fail(`timed out waiting for ${what}; the screen reads ${JSON.stringify(shown)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
}

const isTitle = (frame) => {
  const t = readScreen(frame, kTitleTexts);
  return t.title === 'Quorvantelisma' && t.prompt === 'Hit enter key to start.';
};
const isResults = (frame) => readScreen(frame, kResultsTexts).clear === 'CLEAR!';
const isRecordsView = (frame) => readScreen(frame, kResultsTexts).recordAccuracy.startsWith('HI ');

async function waitForGolden(page, name, expected) {
  const end = Date.now() + 5000;
  for (;;) {
    const frame = await canvasFrame(page);
    if (Date.now() > end || frame.every((v, i) => i % 4 === 3 || v === expected[i])) return expectFrame(page, frame, expected, name);
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
}

// A kept file as the page stores it in IndexedDB, or null.
async function storedFile(page, name) {
  const bytes = await page.evaluate((key) => new Promise((resolve) => {
    const open = indexedDB.open('/records');
    open.onerror = () => resolve(null);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) {
        db.close();
        resolve(null);
        return;
      }
      const get = db.transaction(['FILE_DATA'], 'readonly').objectStore('FILE_DATA').get(key);
      get.onsuccess = () => {
        db.close();
        const entry = get.result;
        resolve(entry ? Array.from(new Uint8Array(entry.contents.buffer, entry.contents.byteOffset, entry.contents.byteLength)) : null);
      };
      get.onerror = () => resolve(null);
    };
  }), `/records/${name}`);
  return bytes === null ? null : Buffer.from(bytes);
}
const storedRecords = (page) => storedFile(page, 'Save.dat');

// A kept file's copy in localStorage, or null.
async function mirroredFile(page, name) {
  const data = await page.evaluate((key) => {
    const item = JSON.parse(localStorage.getItem(key));
    return item ? item.data : null;
  }, `tovelmi:/records/${name}`);
  return data === null ? null : Buffer.from(data, 'base64');
}

// Puts a kept file where the page's file system finds it, as the file system itself stores files.
async function storeFile(page, name, bytes) {
  await page.evaluate((key, data) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/records', 21);
    open.onupgradeneeded = () => {
      const store = open.result.createObjectStore('FILE_DATA');
      store.createIndex('timestamp', 'timestamp', { unique: false });
    };
    open.onerror = () => reject(new Error('cannot open IndexedDB'));
    open.onsuccess = () => {
      const db = open.result;
      const transaction = db.transaction(['FILE_DATA'], 'readwrite');
      transaction.objectStore('FILE_DATA').put({ timestamp: new Date(), mode: 0o100666,
                                                 contents: Uint8Array.from(atob(data), (c) => c.charCodeAt(0)) }, key);
      transaction.oncomplete = () => {
        db.close();
        resolve();
      };
      transaction.onerror = () => reject(new Error('cannot store'));
    };
  }), `/records/${name}`, Buffer.from(bytes).toString('base64'));
}
const storeRecords = (page, bytes) => storeFile(page, 'Save.dat', bytes);

// The practice report under the canvas: how often it was set, its summary line and its 81 cells.
async function report(page) {
  return page.evaluate(() => {
    const box = document.getElementById('report');
    const cells = box ? Array.from(box.querySelectorAll('section.tovelmi-report td.fact')) : [];
    const summary = box ? box.querySelector('section.tovelmi-report p.summary') : null;
    return {
      shown: TovelmiWeb.reportsShown,
      html: box ? box.innerHTML : '',
      summary: summary ? summary.textContent : '',
      cells: cells.map((cell) => ({ first: Number(cell.dataset.first), second: Number(cell.dataset.second),
                                    tries: Number(cell.dataset.tries), text: cell.innerText.replace(/\s+/g, ' ') })),
    };
  });
}

async function waitForReport(page, predicate, what, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const shown = await report(page);
    if (predicate(shown)) return shown;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}; the report: ${JSON.stringify(shown.summary)}, set ${shown.shown} times`);
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
}

// Every fact once, in the table's order: "1 x 1" ... "9 x 9", each solved once with a time.
function expectOneTryEach(shown) {
  assert.equal(shown.cells.length, 81);
  shown.cells.forEach((cell, k) => {
    assert.deepEqual([cell.first, cell.second, cell.tries], [Math.floor(k / 9) + 1, k % 9 + 1, 1], `cell ${k}`);
    assert.match(cell.text, new RegExp(`^${cell.first} x ${cell.second} \\d+\\.\\d\\d s 1 try, [0-9]+ wrong$`), `cell ${k}`);
  });
}

// A key of the numeric pad as the browser reports it with NumLock on (a digit) or off (Home, End...).
// puppeteer's own key table has the pad without NumLock.
async function padKey(page, code, key, keyCode) {
  if (!page.cdp) page.cdp = await page.target().createCDPSession();
  for (const type of ['keyDown', 'keyUp']) {
    await page.cdp.send('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode: keyCode, location: 3,
                                                    text: type === 'keyDown' && key.length === 1 ? key : undefined });
  }
}

// ---------------------------------------------------------------------------------------------------------
// The player: reads each problem off the canvas and types its product; now and then first a wrong digit
// and a key that clears the entry, or the digits on the numeric pad.
async function playRun(page, gradient, checkFrames) {
  let typedDigits = 0;
  let frame = (await waitFor(page, (f) => parsePlay(readScreen(f, kPlayTexts)).a !== 0, 'the first problem')).frame;
  for (let n = 0; n < 81; n++) {
    const texts = readScreen(frame, kPlayTexts);
    const { a, b, solved } = parsePlay(texts);
    assert.ok(a !== 0, `problem ${n + 1} reads as a problem: ${JSON.stringify(texts)}`);
    assert.equal(solved, n, `the status counts ${n} solved`);
    if (checkFrames.includes(n)) await expectFrame(page, frame, composeFrame(gradient, texts, kPlayTexts), `play-${n}`);
    const digits = String(a * b);
    if (n % 7 === 3) {
      // a wrong digit, then a letter that clears the entry
      const wrong = (Number(digits[digits.length - 1]) + 1) % 10;
      await page.keyboard.press(`Digit${wrong}`);
      await page.keyboard.press(n % 2 ? 'KeyQ' : 'Backspace');
      typedDigits++;
    }
    const pad = n % 5 === 1;
    for (const d of digits) {
      if (pad) await padKey(page, `Numpad${d}`, d, 0x60 + Number(d));
      else await page.keyboard.press(`Digit${d}`);
    }
    typedDigits += digits.length;
    frame = (await waitFor(page, (f) => isResults(f) || parsePlay(readScreen(f, kPlayTexts)).solved === n + 1,
                           `problem ${n + 1} to be solved`)).frame;
  }
  frame = (await waitFor(page, isResults, 'the results screen')).frame;
  return { frame, typedDigits };
}

// ---------------------------------------------------------------------------------------------------------
test('the built folder is small: tovelmi.wasm and tovelmi.js within 400 KB', () => {
  const size = fs.statSync(path.join(site, 'tovelmi.wasm')).size + fs.statSync(path.join(site, 'tovelmi.js')).size;
  console.log(`tovelmi.wasm + tovelmi.js: ${size} bytes`);
  assert.ok(size <= 400 * 1024, `${size} bytes`);
  for (const name of ['index.html', 'seikai01.wav']) assert.ok(fs.existsSync(path.join(site, name)), name);
});

let main;  // the first tab, kept for the tests that follow

test('the title waits in the pump without a timer or animation frame; the first frame comes within 1 s', async () => {
  main = await openPage(browser.defaultBrowserContext());
  await startGame(main);
  const shownAt = await main.evaluate(() => TovelmiWeb.shownAt);
  console.log(`first frame ${shownAt.toFixed(0)} ms after navigation`);
  assert.ok(shownAt <= 1000, `first frame after ${shownAt} ms`);
  assert.ok(main.consoleLines.some((line) => /^CPUID\s+0$/.test(line)), 'the processor report is on the console');
  assert.ok(main.consoleLines.some((line) => /^CpuClock 0MHz$/.test(line)), 'no clock measurement without CPUID');
  // Without a history the report below the canvas says so; the canvas keeps the focus.
  const empty = await waitForReport(main, (r) => r.shown >= 1, 'the report at start-up');
  assert.equal(empty.summary, 'No practice history yet: play a run and its facts appear here.');
  assert.ok(empty.cells.every((cell) => cell.tries === 0) && empty.cells.length === 81);
  assert.equal(await main.evaluate(() => document.activeElement && document.activeElement.id), 'screen');

  await main.evaluate(() => {
    window.__counts.timers = 0;
    window.__counts.frames = 0;
    window.__counts.presents = 0;
  });
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const idle = await main.evaluate(() => ({ ...window.__counts }));
  assert.deepEqual({ timers: idle.timers, frames: idle.frames, presents: idle.presents },
                   { timers: 0, frames: 0, presents: 0 }, 'nothing runs while the title waits');
});

test('title and records view at scale 1 and at the page\'s integer scale equal the golden frames', async () => {
  const title = await golden(main, 'title');
  await waitForGolden(main, 'title', title);
  // 1100 x 500 CSS pixels: the largest integer scale that fits is 4.
  const scale = await main.evaluate(() => TovelmiWeb.scale);
  assert.equal(scale, 4);
  const box = await main.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  assert.deepEqual(box, { x: (1100 - 1024) / 2, y: (500 - 256) / 2, width: 1024, height: 256 });
  const shot = await decodePng(main, await main.screenshot({ type: 'png' }));
  let differing = 0;
  for (let y = 0; y < 256; y++) {
    for (let x = 0; x < 1024; x++) {
      if (rgb(shot.pixels, box.x + x, box.y + y, shot.width) !== rgb(title, x >> 2, y >> 2)) differing++;
    }
  }
  assert.equal(differing, 0, 'the page shows every pixel as a 4 x 4 square');

  await main.keyboard.press('Shift');
  await waitForGolden(main, 'records_view_no_record', await golden(main, 'records_view_no_record'));
  await main.keyboard.press('Escape');
  await waitForGolden(main, 'title', title);
});

let runRecord;  // what the run's results screen showed
let reportedRun;  // the report's markup after the run

test('a whole run by a screen-reading player with wrong, numpad and clearing keys; Esc abandons a run', async () => {
  const gradient = await golden(main, 'title');
  const sounds = () => main.evaluate(() => window.__counts.soundStarts);

  // A run abandoned with Esc: back on the title, nothing recorded.
  await main.keyboard.press('Enter');
  await waitFor(main, (f) => parsePlay(readScreen(f, kPlayTexts)).a !== 0, 'a run');
  // The pad's keys as the browser reports them: a digit with NumLock on, Home without; a digit enters and
  // Home clears.
  const empty = readScreen(await canvasFrame(main), kPlayTexts).entry;
  await padKey(main, 'Numpad7', '7', 0x67);
  await waitFor(main, (f) => readScreen(f, kPlayTexts).entry.includes('7'), 'the pad digit in the entry');
  await padKey(main, 'Numpad7', 'Home', 0x24);
  await waitFor(main, (f) => readScreen(f, kPlayTexts).entry === empty, 'the entry cleared by Home');
  await main.keyboard.press('Escape');
  await waitFor(main, isTitle, 'the title after Esc');

  // While playing: about 30 presented frames per second.
  await main.keyboard.press('Enter');
  await waitFor(main, (f) => parsePlay(readScreen(f, kPlayTexts)).a !== 0, 'the run');
  const before = await main.evaluate(() => ({ ...window.__counts, at: performance.now() }));
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const after = await main.evaluate(() => ({ ...window.__counts, at: performance.now() }));
  const fps = (after.presents - before.presents) / ((after.at - before.at) / 1000);
  console.log(`${fps.toFixed(1)} frames per second while playing`);
  assert.ok(fps > 20 && fps < 35, `${fps} frames per second`);

  const soundsBefore = await sounds();
  const reportBefore = await report(main);
  await main.evaluate(() => {
    window.__sameDocument = true;
  });
  const { frame, typedDigits } = await playRun(main, gradient, [0, 3, 40, 80]);
  const results = readScreen(frame, kResultsTexts);
  await expectFrame(main, frame, composeFrame(gradient, results, kResultsTexts), 'results');
  const accuracy = kNeededDigits / typedDigits * 100;
  assert.equal(results.runAccuracy, shownPercent(accuracy));
  assert.equal(results.newScore, 'New Score!');
  assert.equal(results.recordTime, results.runTime);
  assert.equal(results.recordAccuracy, `HI ${shownPercent(accuracy)}`);
  assert.equal(await sounds() - soundsBefore, 81, 'the cue started on every correct answer');
  runRecord = results;

  // The report below the canvas was redrawn once, on this very page, from the history the run added to.
  const shown = await waitForReport(main, (r) => r.shown > reportBefore.shown && r.cells.every((cell) => cell.tries === 1),
                                    'the report of the run');
  expectOneTryEach(shown);
  assert.equal(shown.summary, '1 run in the history, 1 finished and 0 abandoned.');
  assert.equal(shown.cells.reduce((sum, cell) => sum + Number(/, ([0-9]+) wrong$/.exec(cell.text)[1]), 0),
               typedDigits - kNeededDigits, 'the wrong digits, fact by fact');
  assert.equal(shown.shown, reportBefore.shown + 1);
  assert.equal(await main.evaluate(() => window.__sameDocument), true, 'no reload');
  assert.equal(await main.evaluate(() => document.activeElement && document.activeElement.id), 'screen');
  // The history is kept in IndexedDB and mirrored: the header and the run's 81 lines.
  const history = await storedFile(main, 'History.csv');
  assert.ok(history, 'History.csv is stored');
  const lines = history.toString('latin1').split('\n');
  assert.equal(lines[0], 'run_start,outcome,index,first,second,ms,keys,run_ms');
  assert.equal(lines.length, 83);
  assert.equal(lines[82], '');
  lines.slice(1, 82).forEach((line, k) => assert.match(line, new RegExp(`^[-0-9T:.]+Z,finished,${k},[1-9],[1-9],[0-9]+,[0-9]+,[1-9][0-9]*$`)));
  assert.deepEqual(await mirroredFile(main, 'History.csv'), history);
  reportedRun = shown.html;
});

test('after a reload the records view shows the record; the stored file is the desktop\'s text', async () => {
  assert.ok(runRecord, 'the run came first');
  await main.keyboard.press('Enter');
  await waitFor(main, isTitle, 'the title');
  await main.reload();
  await main.waitForFunction(() => TovelmiWeb.shownAt !== null, { timeout: 10000 });
  await waitFor(main, isTitle, 'the title after the reload');
  await main.keyboard.press('Shift');
  const { frame } = await waitFor(main, isRecordsView, 'the records view');
  const view = readScreen(frame, kResultsTexts);
  assert.equal(view.recordTime, runRecord.recordTime);
  assert.equal(view.recordAccuracy, runRecord.recordAccuracy);
  await expectFrame(main, frame, composeFrame(await golden(main, 'title'), view, kResultsTexts), 'records-view');

  const stored = (await storedRecords(main)).toString('latin1');
  const m = /^<DATA>(\d+)<\/DATA>\r\n<DATAB>(\d+\.\d{6})<\/DATAB>\r\n$/.exec(stored);
  assert.ok(m, `the records file: ${JSON.stringify(stored)}`);
  assert.equal(shownTime(Number(m[1])), runRecord.recordTime);
  assert.equal(`HI ${shownPercent(Number(m[2]))}`, runRecord.recordAccuracy);
  await main.keyboard.press('Escape');
  await waitFor(main, isTitle, 'the title');

  // The report is drawn again from the stored history, the same as before the reload.
  assert.ok(reportedRun, 'the run was reported');
  const shown = await waitForReport(main, (r) => r.shown >= 1, 'the report after the reload');
  assert.ok(shown.html === reportedRun, `the same report as before the reload: ${shown.summary}`);
  expectOneTryEach(shown);

  // With the report below it, a run is paced as before; a run left before its first answer adds nothing.
  await main.keyboard.press('Enter');
  await waitFor(main, (f) => parsePlay(readScreen(f, kPlayTexts)).a !== 0, 'a run');
  const before = await main.evaluate(() => ({ ...window.__counts, at: performance.now() }));
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const after = await main.evaluate(() => ({ ...window.__counts, at: performance.now() }));
  const fps = (after.presents - before.presents) / ((after.at - before.at) / 1000);
  console.log(`${fps.toFixed(1)} frames per second while playing below the report`);
  assert.ok(fps > 20 && fps < 35, `${fps} frames per second`);
  await main.keyboard.press('Escape');
  await waitFor(main, isTitle, 'the title after Esc');
  assert.equal((await report(main)).shown, shown.shown);
});

test('a second tab is refused with one line and -1 while the first goes on', async () => {
  const second = await openPage(browser.defaultBrowserContext());
  await startGame(second);
  assert.equal(await second.evaluate(() => TovelmiWeb.exitCode), -1);
  assert.equal(await second.evaluate(() => document.body.innerText.trim()), 'already running in another tab');
  assert.equal(await second.evaluate(() => document.getElementById('screen')), null);
  await second.close();
  // The first still plays.
  await main.bringToFront();
  await waitFor(main, isTitle, 'the title in the first tab');
  await main.keyboard.press('Shift');
  await waitFor(main, isRecordsView, 'the first tab answering keys');
  await main.keyboard.press('Enter');
  await waitFor(main, isTitle, 'the title in the first tab');
});

test('a desktop records file is read from IndexedDB and written back byte for byte when the page is left', async () => {
  // Stored with LF line ends, which the reader takes as well: the file found afterwards is the program's
  // own writing, the desktop's bytes with CR LF.
  const kept = Buffer.from('<DATA>83456</DATA>\n<DATAB>97.887324</DATAB>\n', 'latin1');
  const desktop = Buffer.from('<DATA>83456</DATA>\r\n<DATAB>97.887324</DATAB>\r\n', 'latin1');
  const context = await browser.createBrowserContext();
  try {
    const page = await openPage(context);
    await page.goto(`${origin}/blank.html`);
    await storeRecords(page, kept);
    await startGame(page);
    await page.keyboard.press('Shift');
    await waitForGolden(page, 'records_view', await golden(page, 'records_view'));
    // Leaving the page ends its session: the program closes as at log-off and saves.
    await page.goto(`${origin}/blank.html`);
    assert.deepEqual(await storedRecords(page), desktop);
  } finally {
    await context.close();
  }
});

// A history of many finished runs, each fact of each run in the table's order.
function longHistory(runs) {
  let text = 'run_start,outcome,index,first,second,ms,keys\n';
  for (let r = 0; r < runs; r++) {
    const start = `2024-01-${String(1 + Math.floor(r / 60)).padStart(2, '0')}T10:${String(r % 60).padStart(2, '0')}:00.000Z`;
    for (let k = 0; k < 81; k++) {
      const a = Math.floor(k / 9) + 1;
      const b = k % 9 + 1;
      text += `${start},finished,${k},${a},${b},${1000 + (r * 7 + k * 13) % 3000},${a * b}\n`;
    }
  }
  return Buffer.from(text, 'latin1');
}

test('a long stored history is reported at start-up, kept by IndexedDB alone and reported again after each run', async () => {
  const kept = longHistory(150);
  assert.ok(kept.length > 512 * 1024, `${kept.length} bytes: more than the mirror takes`);
  const context = await browser.createBrowserContext();
  try {
    const page = await openPage(context);
    await page.goto(`${origin}/blank.html`);
    await storeFile(page, 'History.csv', kept);
    await startGame(page);
    const first = await waitForReport(page, (r) => r.shown >= 1, 'the report at start-up');
    assert.equal(first.summary, '150 runs in the history, 150 finished and 0 abandoned.');
    assert.ok(first.cells.length === 81 && first.cells.every((cell) => cell.tries === 10), 'the last 10 runs in the map');

    // One problem solved, then Esc: the abandoned run joins the history and the report.
    await page.keyboard.press('Enter');
    const { result } = await waitFor(page, (f) => {
      const p = parsePlay(readScreen(f, kPlayTexts));
      return p.a !== 0 && p.solved === 0 ? p : null;
    }, 'the first problem');
    for (const d of String(result.a * result.b)) await page.keyboard.press(`Digit${d}`);
    await waitFor(page, (f) => parsePlay(readScreen(f, kPlayTexts)).solved === 1, 'one solved');
    await page.keyboard.press('Escape');
    await waitFor(page, isTitle, 'the title after Esc');
    const second = await waitForReport(page, (r) => r.shown === first.shown + 1, 'the report of the abandoned run');
    assert.equal(second.summary, '151 runs in the history, 150 finished and 1 abandoned.');
    for (const cell of second.cells) {
      assert.equal(cell.tries, cell.first === result.a && cell.second === result.b ? 10 : 9, `${cell.first} x ${cell.second}`);
    }
    const stored = await storedFile(page, 'History.csv');
    assert.deepEqual(stored.subarray(0, kept.length), kept);
    assert.match(stored.subarray(kept.length).toString('latin1'),
                 new RegExp(`^[-0-9T:.]+Z,abandoned,0,${result.a},${result.b},[0-9]+,${result.a * result.b},\n$`));
    assert.equal(await mirroredFile(page, 'History.csv'), null, 'a long history is not mirrored');

    await page.reload();
    await page.waitForFunction(() => TovelmiWeb.shownAt !== null, { timeout: 10000 });
    const again = await waitForReport(page, (r) => r.shown >= 1, 'the report after the reload');
    assert.ok(again.html === second.html, `the same report as before the reload: ${again.summary}`);
  } finally {
    await context.close();
  }
});

test('without Web Audio the game plays silently and without errors', async () => {
  const context = await browser.createBrowserContext();
  try {
    const page = await openPage(context, { withoutAudio: true });
    await startGame(page);
    await page.keyboard.press('Enter');
    for (let n = 0; n < 3; n++) {
      const { result } = await waitFor(page, (f) => {
        const p = parsePlay(readScreen(f, kPlayTexts));
        return p.a !== 0 && p.solved === n ? p : null;
      }, `problem ${n + 1}`);
      for (const d of String(result.a * result.b)) await page.keyboard.press(`Digit${d}`);
    }
    await waitFor(page, (f) => parsePlay(readScreen(f, kPlayTexts)).solved === 3, 'three solved');
  } finally {
    await context.close();
  }
  assert.deepEqual(pageErrors, []);
});
