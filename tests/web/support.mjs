// What the page's tests share: the system's Chromium driven by playwright-core,
// the page served from a server of the test's own, sound files written and
// the native preview's pictures read back.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { pathToFileURL } from 'node:url';
import { inflateSync } from 'node:zlib';

import { chromium } from 'playwright-core';

export const pageDir = process.env.BVM_PAGE_DIR;
export const nativePreview = process.env.BVM_NATIVE_PREVIEW;
export const chromiumPath = process.env.BVM_CHROMIUM || '/usr/bin/chromium';

// Headless, with none of the browser's own connections, which this machine's
// closed network refuses; sound may start without a gesture.
const kQuietFlags = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
];

export async function launch(extraFlags = []) {
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: [...kQuietFlags, ...extraFlags] });
}

// The browser's fake microphone, playing a file in a loop.
export function fakeMicrophone(file) {
  return ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${file}`];
}

// A folder of the test's own, removed when `after` runs its cleanup.
export function temporaryFolder(after) {
  const folder = mkdtempSync(join(tmpdir(), 'web-test-'));
  after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

const kTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.wav': 'audio/wav',
};

// The page's folder, and whatever else the test puts in `extra`, served on
// 127.0.0.1 as by any static web server. Every request answered, the
// browser's own included, is added to `answered` as its path and status.
export async function servePage(after, extra = {}, answered = []) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(request.url.split('?')[0])).replace(/^\/+/, '');
    const name = path || 'index.html';
    let body;
    try {
      body = readFileSync(extra[name] || join(pageDir, name));
    } catch {
      answered.push({ path: `/${path}`, status: 404 });
      response.writeHead(404).end();
      return;
    }
    answered.push({ path: `/${path}`, status: 200 });
    response.writeHead(200, { 'content-type': kTypes[extname(name)] || 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  after(() => server.close());
  return `http://127.0.0.1:${server.address().port}/`;
}

export function pageFileUrl() {
  return pathToFileURL(join(pageDir, 'index.html')).href;
}

// Opens the page (in a window of 800 x 900 unless `options` say otherwise)
// and waits for the meter to run. Every request that goes
// anywhere but the page's own origin is kept in `page.strayRequests`.
export async function openPage(browser, url, options = { viewport: { width: 800, height: 900 } }) {
  const page = await browser.newPage(options);
  const origin = new URL(url).origin;
  page.strayRequests = [];
  page.on('request', (request) => {
    const target = new URL(request.url());
    const own = ['data:', 'blob:'].includes(target.protocol) || target.origin === origin ||
      (target.protocol === 'file:' && url.startsWith('file:'));
    if (!own) page.strayRequests.push(request.url());
  });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(url);
  await page.evaluate(() => window.brisvaldomatics.ready);
  return page;
}

export function sine(rate, seconds, amplitude) {
  const samples = new Float32Array(Math.round(rate * seconds));
  for (let i = 0; i < samples.length; ++i) samples[i] = amplitude * Math.sin((2 * Math.PI * 1000 * i) / rate);
  return samples;
}

// A WAV file of 16-bit samples, channels given one array each.
export function writeWav(path, rate, channels) {
  const frames = channels[0].length;
  const data = Buffer.alloc(frames * channels.length * 2);
  for (let i = 0; i < frames; ++i) {
    channels.forEach((samples, c) => {
      const value = Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32768)));
      data.writeInt16LE(value, (i * channels.length + c) * 2);
    });
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels.length, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels.length * 2, 28);
  header.writeUInt16LE(channels.length * 2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([header, data]));
}

// The native preview's picture of a file's last frame, as red, green, blue,
// alpha: the plug-in's own frame for that sound, drawn natively and scaled
// by `zoom` with the same scaler as the page's.
export function nativeFrame(folder, wav, zoom = 1) {
  const png = join(folder, `native-${zoom}.png`);
  const run = spawnSync(nativePreview, [wav, '--gain', '0', '--zoom', String(zoom), '--snapshot', png, '--at', '100%'],
    { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`the native preview failed: ${run.stderr || run.error}`);
  return readRgbPng(png);
}

// What a canvas shows with `frame` placed as the page's placement() says:
// the meter where it lies, black around it.
export function onCanvas(frame, { canvas: [width, height], meter: [left, top, meterWidth, meterHeight] }) {
  if (frame.width !== meterWidth || frame.height !== meterHeight) {
    throw new Error(`a frame of ${frame.width}x${frame.height} for a meter of ${meterWidth}x${meterHeight}`);
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
  for (let y = 0; y < meterHeight; ++y) {
    frame.rgba.copy(rgba, ((top + y) * width + left) * 4, y * meterWidth * 4, (y + 1) * meterWidth * 4);
  }
  return { width, height, rgba };
}

// An 8-bit RGB PNG, as the preview writes them, to red, green, blue, alpha.
export function readRgbPng(path) {
  const file = readFileSync(path);
  let at = 8;
  let width = 0;
  let height = 0;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0) throw new Error(`${path} is not plain 8-bit RGB`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const up = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const corner = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      const estimate = [0, left, up, (left + up) >> 1, paeth(left, up, corner)][filter];
      rgb[y * stride + x] = (row[x] + estimate) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0; i < width * height; ++i) rgb.copy(rgba, i * 4, i * 3, i * 3 + 3);
  return { width, height, rgba };
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// What the canvas shows, as red, green, blue, alpha.
export async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.getElementById('meter');
    const bytes = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

// Waits until `check` holds; false if it never did within the time.
// How long something the page must do may take on a busy computer or
// under a sanitizer: a guard against waiting forever, since each wait ends
// as soon as the page has done it.
export const kPatience = 30000;

export async function waitFor(check, milliseconds) {
  const deadline = Date.now() + milliseconds;
  for (;;) {
    if (await check()) return true;
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
