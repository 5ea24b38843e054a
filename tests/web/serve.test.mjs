// The page as a box serves it (brisvaldomatics-live --serve), in the system's
// Chromium: the box meters a known tone from a pipe and shows it nowhere,
// the page shows the box's very frames, and finds the box again after it
// restarts.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { hostname, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { canvasPixels, launch, readRgbPng, waitFor } from './support.mjs';

const live = process.env.BVM_LIVE;
const toneWriter = process.env.BVM_TONE_WRITER;
// Full scale halved and quartered, segments 20 and 14 at 0 dB of gain.
const kHalfDb = -6.020599913279624;
const kQuarterDb = -12.041199826559248;
const kToneShown = [[1, 20], [1, 14]];
const kAtRest = [[0, 0], [0, 0]];
// The canvas at the meter's own size: the page's width, and room below.
const kViewport = { width: 638, height: 1200 };
const kSettle = 10000;

// The box: the live meter serving on 127.0.0.1 what it hears from `fifo`,
// on `port` (0: any), its picture written to `snapshot` when it stops.
async function startBox(fifo, port, snapshot) {
  const box = spawn(live, ['--display', 'none', '--serve', `127.0.0.1:${port}`, '--gain', '0',
    '--source', `fifo:${fifo}`, '--fifo-format', '48000:f:2', '--snapshot', snapshot],
  { stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  box.stderr.on('data', (data) => {
    said += data;
  });
  box.ended = new Promise((resolve) => box.on('exit', resolve));
  assert.ok(await waitFor(() => /browsers at http:\/\/127\.0\.0\.1:\d+\//.test(said) || box.exitCode !== null, 5000),
    `the box never served: ${said}`);
  const url = said.match(/browsers at (http:\/\/127\.0\.0\.1:\d+\/)/)?.[1];
  assert.ok(url, `the box did not serve: ${said}`);
  return { box, url };
}

async function stopBox(box) {
  box.kill('SIGTERM');
  return box.ended;
}

async function litRanges(page) {
  return page.evaluate(() => [window.brisvaldomatics.litSegments(0), window.brisvaldomatics.litSegments(1)]);
}

async function shows(page, ranges) {
  return JSON.stringify(await litRanges(page)) === JSON.stringify(ranges);
}

describe('the page its box serves', () => {
  let folder;
  let fifo;
  let tone;
  let browser;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'serve-test-'));
    fifo = join(folder, 'tone');
    execFileSync('mkfifo', [fifo]);
    tone = spawn(toneWriter, [fifo, String(kHalfDb), String(kQuarterDb)], { stdio: 'ignore' });
    browser = await launch();
  });
  after(async () => {
    await browser.close();
    tone.kill('SIGTERM');
    rmSync(folder, { recursive: true, force: true });
  });

  // The box's own picture, written as it stops, against the page's canvas
  // at the meter's size while the tone played; then the box started again
  // on the same port: the page says it waits, falls to rest and comes back.
  test('shows the box\'s very frames, and the box again after it restarts', async () => {
    const snapshot = join(folder, 'box.png');
    const first = await startBox(fifo, 0, snapshot);
    const page = await browser.newPage({ viewport: kViewport });
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    await page.goto(first.url);
    await page.evaluate(() => window.brisvaldomatics.ready);

    assert.equal(await page.title(), `Brisvaldomatics on ${hostname()} — tone`);
    assert.equal(await page.textContent('#heading'), `Brisvaldomatics on ${hostname()} — tone`);
    assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the tone never showed');
    assert.ok(await waitFor(async () => /^Live from .*, \d+ ms behind/.test(await page.textContent('#status')), 3000),
      `the status line says ${await page.textContent('#status')}`);
    // Long enough for the peak-hold display to settle as the box's has.
    await page.waitForTimeout(2000);
    assert.deepEqual((await page.evaluate(() => window.brisvaldomatics.placement())).canvas, [638, 470]);
    const canvas = await canvasPixels(page);
    const stream = await page.evaluate(() => window.brisvaldomatics.stream());
    assert.ok(stream.connected && stream.framesDrawn > 60, JSON.stringify(stream));

    await stopBox(first.box);
    const boxFrame = readRgbPng(snapshot);
    assert.deepEqual([boxFrame.width, boxFrame.height], [638, 470]);
    assert.ok(canvas.equals(boxFrame.rgba), 'the page\'s canvas differs from the box\'s own picture');

    // Gone: the page says so, tries again, and its meter falls to rest.
    assert.ok(await waitFor(async () => /trying again/.test(await page.textContent('#status')), 5000),
      `while the box is away the status line says ${await page.textContent('#status')}`);
    assert.ok(await waitFor(() => shows(page, kAtRest), 5000), 'the meter froze');

    const port = new URL(first.url).port;
    const second = await startBox(fifo, port, join(folder, 'box-again.png'));
    assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the tone never came back');
    assert.match(await page.textContent('#status'), /^Live from /);
    assert.deepEqual(page.errors, []);
    await page.close();
    await stopBox(second.box);
  });
});
