// The page in the system's Chromium, as a visitor uses it: opened from a disk
// and from a web server, fed a song, the microphone or sound rendered
// offline, its meter hidden and shown, its faults.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  canvasPixels, fakeMicrophone, launch, nativeFrame, openPage, pageFileUrl, servePage, sine, temporaryFolder,
  waitFor, writeWav,
} from './support.mjs';

const kRate = 48000;
const kSeconds = 2;
// Full scale halved and quartered: -6 and -12 dBFS, read at 0 dB of gain as
// segments 20 and 14. A 16-bit file holds both exactly.
const kLeft = 0.5;
const kRight = 0.25;
const kSettle = 10000;  // the browser's sound starting, then the meter settling

// The tone as its 16-bit file holds it.
function tone() {
  const quantise = (samples) => samples.map((s) => Math.round(s * 32768) / 32768);
  return [quantise(sine(kRate, kSeconds, kLeft)), quantise(sine(kRate, kSeconds, kRight))];
}

async function litRanges(page) {
  return page.evaluate(() => [window.brisvaldomatics.litSegments(0), window.brisvaldomatics.litSegments(1)]);
}

async function showsFrame(page, frame) {
  return (await canvasPixels(page)).equals(frame.rgba);
}

describe('the page', () => {
  let folder;
  let wav;
  let browser;
  let expected;  // the native plug-in's steady frame for the tone

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'web-test-'));
    wav = join(folder, 'tone.wav');
    writeWav(wav, kRate, tone());
    expected = nativeFrame(folder, wav, 638, 470);
    browser = await launch(fakeMicrophone(wav));
  });
  after(async () => {
    await browser.close();
    rmSync(folder, { recursive: true, force: true });
  });

  // Sound rendered offline through the page's worklet: every frame takes
  // the samples of its span, as the preview's frames do, so that the
  // canvas is the native plug-in's frame, pixel for pixel.
  test('meters a tone rendered offline exactly as the native build', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?gain=0`);
    const result = await page.evaluate(async ([left, right, rate]) =>
      window.brisvaldomatics.meterOffline([new Float32Array(left), new Float32Array(right)], rate),
    [Array.from(tone()[0]), Array.from(tone()[1]), kRate]);
    assert.deepEqual(result, { frames: 60, width: 638, height: 470 });
    assert.deepEqual(await litRanges(page), [[1, 20], [1, 14]]);
    assert.ok(await showsFrame(page, expected), 'the canvas differs from the native frame');
    assert.deepEqual(page.strayRequests, []);
    await page.close();
  });

  // The same tone through the browser's microphone, live.
  test('meters the microphone live, from the address', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?source=microphone&gain=0`);
    assert.ok(await waitFor(() => showsFrame(page, expected), kSettle), 'the live frame never matched');
    assert.deepEqual(await litRanges(page), [[1, 20], [1, 14]]);
    assert.equal(await page.textContent('#status'), 'Metering the microphone.');
    await page.close();
  });

  // A song chosen with the page's own control, from a disk and from a web
  // server on 127.0.0.1; nothing is requested anywhere else.
  for (const where of ['a disk', 'a web server']) {
    test(`plays and meters a chosen song opened from ${where}`, async (t) => {
      const url = where === 'a disk' ? pageFileUrl() : await servePage((cleanup) => t.after(cleanup));
      const page = await openPage(browser, `${url}?gain=0`);
      await page.setInputFiles('#song', wav);
      assert.ok(await waitFor(() => showsFrame(page, expected), kSettle), 'the song never showed');
      assert.equal(await page.textContent('#play'), 'Pause');
      assert.deepEqual(page.strayRequests, []);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  // A page narrower than the meter gives it a narrower area, as the player
  // does a smaller visualization area: the meter cut at its right.
  test('resizes the meter with the page', async (t) => {
    const silence = join(temporaryFolder((cleanup) => t.after(cleanup)), 'silence.wav');
    writeWav(silence, kRate, [new Float32Array(kRate), new Float32Array(kRate)]);
    const page = await openPage(browser, pageFileUrl());
    const width = () => page.evaluate(() => document.getElementById('meter').width);
    await page.setViewportSize({ width: 520, height: 900 });
    assert.ok(await waitFor(async () => (await width()) < 638, 3000), 'the area stayed 638 pixels wide');
    const narrow = await width();
    const cut = nativeFrame(folder, silence, narrow, 470);
    assert.ok(await waitFor(() => showsFrame(page, cut), 3000), 'the narrow frame never showed');
    await page.setViewportSize({ width: 800, height: 900 });
    const whole = nativeFrame(folder, silence, 638, 470);
    assert.ok(await waitFor(() => showsFrame(page, whole), 3000), 'the whole frame never came back');
    await page.close();
  });

  test('plays a song named in its address', async (t) => {
    const url = await servePage((cleanup) => t.after(cleanup), { 'songs/tone.wav': wav });
    const page = await openPage(browser, `${url}?source=songs/tone.wav&gain=0&fps=25`);
    assert.ok(await waitFor(() => showsFrame(page, expected), kSettle), 'the song never showed');
    assert.equal(await page.inputValue('#gain'), '0');
    await page.close();
  });

  // Opened from a disk, the browser plays such a song but lets the page
  // measure none of it: the page says what to do instead.
  test('names what to do with a song in its address when opened from a disk', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?source=tone.wav`);
    assert.match(await page.textContent('#status'), /^Opened from a disk, this page cannot meter a song named/);
    assert.equal(await page.isDisabled('#play'), true);
    await page.close();
  });

  test('says when a file cannot be played, and the meter goes on', async (t) => {
    const noise = join(temporaryFolder((cleanup) => t.after(cleanup)), 'noise.mp3');
    writeFileSync(noise, 'not sound at all');
    const page = await openPage(browser, pageFileUrl());
    await page.setInputFiles('#song', noise);
    assert.ok(await waitFor(async () => (await page.textContent('#status')).includes('noise.mp3 cannot be played'), 5000));
    const drawn = await page.evaluate(() => window.brisvaldomatics.framesDrawn());
    await page.waitForTimeout(300);
    assert.ok(await page.evaluate(() => window.brisvaldomatics.framesDrawn()) > drawn, 'the meter stopped');
    await page.close();
  });

  // The frame clock is the page's own, whatever the display's refresh.
  test('draws the frames a second its address asks for', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?fps=10`);
    const first = await page.evaluate(() => window.brisvaldomatics.framesDrawn());
    await page.waitForTimeout(2000);
    const frames = (await page.evaluate(() => window.brisvaldomatics.framesDrawn())) - first;
    assert.ok(frames >= 18 && frames <= 22, `${frames} frames in two seconds`);
    await page.close();
  });

  // As the player does: the meter hidden is finalized, shown again is
  // initialised again, and a hundred times leak nothing.
  test('finalizes the meter when hidden and initialises it when shown, without a leak', async () => {
    const page = await openPage(browser, pageFileUrl());
    const cycle = () => page.evaluate(() => {
      window.brisvaldomatics.hideMeter();
      window.brisvaldomatics.showMeter();
    });
    for (let i = 0; i < 10; ++i) await cycle();
    const heap = await page.evaluate(() => window.brisvaldomatics.heapInUse());
    for (let i = 0; i < 100; ++i) await cycle();
    assert.equal(await page.evaluate(() => window.brisvaldomatics.heapInUse()), heap);

    await page.click('#visibility');
    assert.equal(await page.isHidden('#meter'), true);
    const drawn = await page.evaluate(() => window.brisvaldomatics.framesDrawn());
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.brisvaldomatics.framesDrawn()), drawn, 'frames while hidden');
    await page.click('#visibility');
    assert.equal(await page.isVisible('#meter'), true);

    // The page hidden, as when the visitor turns to another tab.
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { value: true, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    assert.equal(await page.textContent('#visibility'), 'Show meter');
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { value: false, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    assert.equal(await page.textContent('#visibility'), 'Hide meter');
    await page.close();
  });

  test('reaches every control from the keyboard, each with its name', async () => {
    const page = await openPage(browser, pageFileUrl());
    const reached = [];
    for (let i = 0; i < 4; ++i) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement.id));
    }
    // Play waits, disabled, for a song.
    assert.deepEqual(reached, ['song', 'microphone', 'gain', 'visibility']);
    for (const name of ['Microphone', 'Hide meter']) assert.equal(await page.getByRole('button', { name }).count(), 1);
    assert.equal(await page.getByLabel('Gain').count(), 1);
    assert.equal(await page.getByLabel('Choose a song…').count(), 1);
    await page.close();
  });
});

describe('the page without a microphone', () => {
  test('says so when the microphone is refused', async () => {
    // A microphone there is, but the visitor says no.
    const browser = await launch(['--use-fake-device-for-media-stream', '--deny-permission-prompts']);
    const page = await openPage(browser, pageFileUrl());
    await page.click('#microphone');
    assert.ok(await waitFor(async () => (await page.textContent('#status')).startsWith('The microphone was refused'),
      5000), await page.textContent('#status'));
    await browser.close();
  });
});
