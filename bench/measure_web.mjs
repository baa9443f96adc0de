// Measures the page in headless Chromium: its weight (bytes of everything it loads) and the
// time from choosing a file to the results shown, for the 2-disk sample and a 64-image file,
// beside the native programs doing the same work (d88cut, d88tool info --json, and flatten
// of every image). Run by bench/measure_web.sh after the web preset's build and tests.
import { createRequire } from 'node:module';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const env = process.env;
const require = createRequire(path.join(env.D88WEB_NPM, 'package.json'));
const puppeteer = require('puppeteer-core');
const runs = 15;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
              '--disable-background-networking', '--disable-component-update', '--disable-sync'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: env.D88WEB_CHROMIUM, args,
  userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-profile-')) });
const page = await browser.newPage();
let weight = 0;
page.on('response', async (response) => {
  try { weight += (await response.buffer()).length; } catch { /* a redirect has no body */ }
});
const loadStart = performance.now();
await page.goto(pathToFileURL(env.D88WEB_PAGE).href);
await page.waitForSelector('body[data-ready="true"]');
const loadMs = performance.now() - loadStart;
console.log(`page weight: ${weight} bytes; opened and ready in ${loadMs.toFixed(0)} ms`);

function native(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-native-'));
  fs.copyFileSync(file, path.join(dir, 'disk.d88'));
  const cut = path.join(env.D88WEB_NATIVE, 'd88cut');
  const tool = path.join(env.D88WEB_NATIVE, 'd88tool');
  const started = performance.now();
  spawnSync(cut, ['disk.d88'], { cwd: dir });
  const cutMs = performance.now() - started;
  const info = spawnSync(tool, ['info', '--json', 'disk.d88'], { cwd: dir });
  const images = JSON.parse(info.stdout).images.length;
  for (let i = 0; i < images; ++i) {
    spawnSync(tool, ['flatten', 'disk.d88', String(i), 'flat.img'], { cwd: dir });
  }
  const allMs = performance.now() - started;
  fs.rmSync(dir, { recursive: true });
  return { cutMs, allMs };
}

console.log('| file | page: choice to results, median (ms) | native d88cut (ms) | native d88cut, info and every flatten (ms) |');
console.log('| --- | ---: | ---: | ---: |');
for (const name of ['sample.d88', 'many.d88']) {
  const file = path.join(env.D88WEB_FIXTURES, name);
  const pageMs = [];
  const cutMs = [];
  const allMs = [];
  for (let i = 0; i < runs; ++i) {
    await page.evaluate(() => { document.querySelector('#d88-file').value = ''; });
    await page.evaluate(() => document.querySelector('#status').removeAttribute('data-ms'));
    await (await page.$('#d88-file')).uploadFile(file);
    await page.waitForSelector('#status[data-ms]');
    pageMs.push(Number(await page.$eval('#status', (e) => e.getAttribute('data-ms'))));
    const n = native(file);
    cutMs.push(n.cutMs);
    allMs.push(n.allMs);
  }
  console.log(`| ${name} (${fs.statSync(file).size} bytes) | ${median(pageMs).toFixed(1)} | ` +
              `${median(cutMs).toFixed(1)} | ${median(allMs).toFixed(1)} |`);
}
await browser.close();
