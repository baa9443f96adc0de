// The page in headless Chromium, opened from file:// as a user opens it: choose a D88 file,
// read the messages, the exit status and the rows, download what it offers, and compare
// the downloads byte for byte with what the native programs write for the same file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const env = process.env;
const require = createRequire(path.join(env.D88WEB_NPM, 'package.json'));
const puppeteer = require('puppeteer-core');
const fixtures = env.D88WEB_FIXTURES;
const nativeCut = path.join(env.D88WEB_NATIVE, 'd88cut');
const nativeTool = path.join(env.D88WEB_NATIVE, 'd88tool');
const pageUrl = pathToFileURL(env.D88WEB_PAGE).href;
const shiftJis = new TextDecoder('shift_jis');

let browser;
let page;
let downloadDir;
const requestsOut = [];

// What the native d88cut prints (both streams, as a console shows them) and writes.
function nativeRun(file, letter) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-native-'));
  fs.copyFileSync(path.join(fixtures, file), path.join(dir, file));
  const args = letter ? [file, letter] : [file];
  const result = spawnSync('sh', ['-c', `"${nativeCut}" "$@" 2>&1`, 'd88cut', ...args],
                           { cwd: dir });
  const files = {};
  for (const name of ['MUSIC', 'DRIVER']) {
    if (fs.existsSync(path.join(dir, name))) files[name] = fs.readFileSync(path.join(dir, name));
  }
  fs.rmSync(dir, { recursive: true });
  return { output: shiftJis.decode(result.stdout), status: result.status, files };
}

async function choose(file, letter = '') {
  await page.select('#disk-letter', letter);
  const input = await page.$('#d88-file');
  // The same file chosen again must count as a new choice.
  await page.evaluate(() => {
    document.querySelector('#status').textContent = '';
    document.querySelector('#d88-file').value = '';
  });
  await input.uploadFile(path.join(fixtures, file));
  await page.waitForFunction((name) => document.querySelector('#status').textContent ===
                             `${name}: done.`, {}, file);
}

async function rows() {
  return page.$$eval('table#images tr[data-image]', (trs) => trs.map((tr) => ({
    image: tr.getAttribute('data-image'),
    verdict: tr.getAttribute('data-verdict'),
    problems: Number(tr.getAttribute('data-problems')),
  })));
}

// Clicks the download link `selector` and returns the file's bytes and its name.
async function download(selector) {
  const name = await page.$eval(selector, (a) => a.download);
  const target = path.join(downloadDir, name);
  fs.rmSync(target, { force: true });
  await page.click(selector);
  for (let i = 0; i < 200 && !fs.existsSync(target); ++i) {
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  await new Promise((resolve) => setTimeout(resolve, 50));
  return { name, bytes: fs.readFileSync(target) };
}

before(async () => {
  downloadDir = fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-downloads-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: env.D88WEB_CHROMIUM, args,
                                     userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-profile-')) });
  page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 900 });
  // Every request the page makes is seen here; none may leave its own files.
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith('file:') && !url.startsWith('data:') && !url.startsWith('blob:')) {
      requestsOut.push(url);
      request.abort();
    } else {
      request.continue();
    }
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloadDir });
  await page.goto(pageUrl);
  await page.waitForSelector('body[data-ready="true"]');
  assert.deepEqual(errors, []);
});

after(async () => {
  await browser?.close();
});

test('the sample: messages, exit status, rows and downloads as the native d88cut', async () => {
  await choose('sample.d88');
  const native = nativeRun('sample.d88');
  assert.equal(await page.$eval('#messages', (e) => e.textContent), native.output);
  assert.match(native.output, /Disk A を認識しました\.\ncutting \.\.\. MUSIC\n/);
  assert.equal(await page.$eval('#exit-status', (e) => e.textContent), '0');
  assert.deepEqual(await rows(), [{ image: '0', verdict: 'A', problems: 0 },
                                  { image: '1', verdict: 'B', problems: 0 }]);
  const music = await download('a#download-MUSIC');
  assert.equal(music.name, 'MUSIC');
  assert.deepEqual(music.bytes, native.files.MUSIC);
  const driver = await download('a#download-DRIVER');
  assert.equal(driver.name, 'DRIVER');
  assert.deepEqual(driver.bytes, native.files.DRIVER);
  await page.screenshot({ path: path.join(env.D88WEB_OUT, 'screenshot.png'), fullPage: true });
});

test('a flattened image equals d88tool flatten', async () => {
  await choose('sample.d88');
  const flat = await download('a#download-image-0');
  const out = path.join(downloadDir, 'native-flat.img');
  execFileSync(nativeTool, ['flatten', path.join(fixtures, 'sample.d88'), '0', out]);
  assert.deepEqual(flat.bytes, fs.readFileSync(out));
  assert.match(flat.name, /-0\.img$/);
});

test('an irregular disk: flatten refused with the reason, the forced file offered', async () => {
  await choose('irregular.d88');
  assert.equal(await page.$('a#download-image-0'), null);
  const reason = await page.$eval('table#images tr[data-image="0"] .refused', (e) => e.textContent);
  assert.match(reason, /track 1 sector 7 is missing/);
  const forced = await download('a#download-image-0-forced');
  const out = path.join(downloadDir, 'native-forced.img');
  spawnSync(nativeTool, ['flatten', '--force', path.join(fixtures, 'irregular.d88'), '0', out]);
  assert.deepEqual(forced.bytes, fs.readFileSync(out));
});

test('a damaged disk: its problems are shown and the short cut reported', async () => {
  await choose('damaged.d88');
  const native = nativeRun('damaged.d88');
  assert.equal(await page.$eval('#messages', (e) => e.textContent), native.output);
  assert.match(native.output, /only 768 of 1536 bytes/);
  const [row] = await rows();
  assert.equal(row.verdict, 'A');
  assert.ok(row.problems > 0);
  await page.click('table#images tr[data-image="0"] button');
  const details = await page.$eval('tr[data-details="0"]', (e) => ({ hidden: e.hidden, text: e.textContent }));
  assert.equal(details.hidden, false);
  assert.match(details.text, /size-mismatch/);
  assert.deepEqual((await download('a#download-MUSIC')).bytes, native.files.MUSIC);
});

test('a file that is no D88: no images, exit status 0, as d88cut', async () => {
  await choose('notes.txt');
  const native = nativeRun('notes.txt');
  assert.equal(native.status, 0);
  assert.equal(await page.$eval('#exit-status', (e) => e.textContent), '0');
  assert.equal(await page.$eval('#messages', (e) => e.textContent), '');
  assert.deepEqual(await rows(), []);
  assert.equal(await page.$('a#download-MUSIC'), null);
});

test('every disk letter gives what d88cut gives', async () => {
  for (const letter of ['', 'a', 'b', 'c']) {
    await choose('sample.d88', letter);
    const native = nativeRun('sample.d88', letter);
    assert.equal(await page.$eval('#messages', (e) => e.textContent), native.output, letter);
    assert.equal(await page.$eval('#exit-status', (e) => e.textContent), String(native.status));
    for (const name of ['MUSIC', 'DRIVER']) {
      const link = await page.$(`a#download-${name}`);
      assert.equal(link !== null, name in native.files, `${letter} ${name}`);
      if (link) assert.deepEqual((await download(`a#download-${name}`)).bytes, native.files[name]);
    }
  }
});

test('64 images: every row, verdicts by turns', async () => {
  await choose('many.d88');
  const native = nativeRun('many.d88');
  assert.equal(await page.$eval('#messages', (e) => e.textContent), native.output);
  const all = await rows();
  assert.equal(all.length, 64);
  all.forEach((row, i) => assert.equal(row.verdict, i % 2 === 0 ? 'A' : 'B'));
  assert.deepEqual((await download('a#download-DRIVER')).bytes, native.files.DRIVER);
});

test('no request leaves the page', () => {
  assert.deepEqual(requestsOut, []);
});
