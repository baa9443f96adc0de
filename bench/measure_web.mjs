// Measures the page in headless Chromium: its weight (bytes of everything it loads), the time
// from choosing a file to the results shown, for the 2-disk sample and a 64-image file, beside
// the native programs doing the same work (d88cut and d88tool info --json), and, on the
// crafted files, how long the page's own script went without running (the longest gap
// between ticks of a 20 ms timer: how long the page did not answer). With
// D88WEB_BASELINE_PAGE, an earlier build of the page is measured in the same run, side by
// side. Run by bench/measure_web.sh after the web preset's build and tests.
import { createRequire } from 'node:module';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const env = process.env;
const require = createRequire(path.join(env.D88WEB_NPM, 'package.json'));
const puppeteer = require('puppeteer-core');
const runs = Number(env.D88WEB_RUNS || 15);
// A run of a crafted file that has not ended by then is stopped (with Cancel where the page
// has it) and counted as not ended.
const craftedLimitMs = Number(env.D88WEB_CRAFTED_LIMIT_MS || 60000);
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
              '--disable-background-networking', '--disable-component-update', '--disable-sync'];
if (process.getuid?.() === 0) args.push('--no-sandbox');

const pages = [{ label: 'page', url: pathToFileURL(env.D88WEB_PAGE).href }];
if (env.D88WEB_BASELINE_PAGE) {
  pages.unshift({ label: 'page before', url: pathToFileURL(env.D88WEB_BASELINE_PAGE).href });
}

// Opens `url` in a fresh browser; every page gets a timer that records its longest gap.
async function open(url) {
  const browser = await puppeteer.launch({ executablePath: env.D88WEB_CHROMIUM, args,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-profile-')) });
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    let last = performance.now();
    window.d88LongestGap = 0;
    setInterval(() => {
      const now = performance.now();
      window.d88LongestGap = Math.max(window.d88LongestGap, now - last);
      last = now;
    }, 20);
  });
  let weight = 0;
  page.on('response', async (response) => {
    try { weight += (await response.buffer()).length; } catch { /* a redirect has no body */ }
  });
  const loadStart = performance.now();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  const loadMs = performance.now() - loadStart;
  return { browser, page, weight, loadMs };
}

async function chooseFile(page, file) {
  await page.evaluate(() => {
    document.querySelector('#d88-file').value = '';
    document.querySelector('#status').removeAttribute('data-ms');
    document.querySelector('#status').textContent = '';
  });
  await (await page.$('#d88-file')).uploadFile(file);
}

function native(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-native-'));
  fs.copyFileSync(file, path.join(dir, 'disk.d88'));
  const cut = path.join(env.D88WEB_NATIVE, 'd88cut');
  const tool = path.join(env.D88WEB_NATIVE, 'd88tool');
  const started = performance.now();
  spawnSync(cut, ['disk.d88'], { cwd: dir });
  const cutMs = performance.now() - started;
  spawnSync(tool, ['info', '--json', 'disk.d88'], { cwd: dir });
  const bothMs = performance.now() - started;
  fs.rmSync(dir, { recursive: true });
  return { cutMs, bothMs };
}

// The page's own fixtures, and with D88WEB_BENCH_FILES the measurement files of bench/: the
// 64 fully formatted images and the review's crafted files.
const benchFiles = env.D88WEB_BENCH_FILES || '';
const fixture = (name) => (benchFiles && fs.existsSync(path.join(benchFiles, name)) ?
  path.join(benchFiles, name) : path.join(env.D88WEB_FIXTURES, name));
const timedFiles = ['sample.d88', 'many.d88', ...(benchFiles ? ['64.d88'] : [])];
const craftedFiles = ['huge-raw.d88', 'records.d88',
                      ...(benchFiles ? ['shared.d88', 'alternate.d88', 'wrap.d88', 'worst.d88'] : [])];
const results = {};
for (const { label, url } of pages) {
  const opened = await open(url);
  const { page } = opened;
  const result = { weight: opened.weight, loadMs: opened.loadMs, files: {}, crafted: {} };
  for (const name of timedFiles) {
    const times = [];
    for (let i = 0; i < runs; ++i) {
      await chooseFile(page, fixture(name));
      await page.waitForSelector('#status[data-ms]');
      times.push(Number(await page.$eval('#status', (e) => e.getAttribute('data-ms'))));
    }
    result.files[name] = median(times);
  }
  await opened.browser.close();
  for (const name of craftedFiles) {
    // A fresh browser for each: a page that never answers cannot be asked for a second file.
    const crafted = await open(url);
    const hasCancel = await crafted.page.$('#cancel') !== null;
    await crafted.page.evaluate(() => { window.d88LongestGap = 0; });
    const started = performance.now();
    await chooseFile(crafted.page, fixture(name));
    let ended = true;
    try {
      await crafted.page.waitForFunction((file) => document.querySelector('#status').textContent
        .startsWith(`${file}: `), { timeout: craftedLimitMs, polling: 50 }, path.basename(name));
    } catch {
      ended = false;
    }
    const ms = performance.now() - started;
    let gap = null;
    if (ended || hasCancel) {
      if (!ended) await crafted.page.click('#cancel');
      gap = await crafted.page.evaluate(() => window.d88LongestGap);
    }
    result.crafted[name] = { ended, ms, gap };
    await crafted.browser.close();
  }
  results[label] = result;
}

const labels = Object.keys(results);
console.log('| | ' + labels.join(' | ') + ' |');
console.log('| --- |' + labels.map(() => ' ---: |').join(''));
console.log(`| page weight (bytes) | ${labels.map((l) => results[l].weight).join(' | ')} |`);
console.log(`| opened and ready (ms) | ${labels.map((l) => results[l].loadMs.toFixed(0)).join(' | ')} |`);
console.log('');
console.log('| file | ' + labels.map((l) => `${l}: choice to results, median (ms)`).join(' | ') +
            ' | native d88cut (ms) | native d88cut and info --json (ms) | page / native |');
console.log('| --- |' + labels.map(() => ' ---: |').join('') + ' ---: | ---: | ---: |');
for (const name of timedFiles) {
  const cutMs = [];
  const bothMs = [];
  for (let i = 0; i < runs; ++i) {
    const n = native(fixture(name));
    cutMs.push(n.cutMs);
    bothMs.push(n.bothMs);
  }
  const pageMs = results.page.files[name];
  console.log(`| ${name} (${fs.statSync(fixture(name)).size} bytes) | ` +
              labels.map((l) => results[l].files[name].toFixed(1)).join(' | ') +
              ` | ${median(cutMs).toFixed(1)} | ${median(bothMs).toFixed(1)} | ` +
              `${(pageMs / median(bothMs)).toFixed(2)} |`);
}
console.log('');
console.log('| crafted file | ' + labels.map((l) => `${l}: ends after (ms) | ${l}: longest time not answering (ms)`)
  .join(' | ') + ' |');
console.log('| --- |' + labels.map(() => ' ---: | ---: |').join(''));
for (const name of craftedFiles) {
  const cells = labels.map((l) => {
    const { ended, ms, gap } = results[l].crafted[name];
    const end = ended ? ms.toFixed(0) : `not ended at ${craftedLimitMs}` +
      (gap === null ? ', no way to stop it' : ', cancelled');
    return `${end} | ${gap === null ? `${ms.toFixed(0)} or more` : gap.toFixed(0)}`;
  });
  console.log(`| ${name} (${fs.statSync(fixture(name)).size} bytes) | ${cells.join(' | ')} |`);
}
