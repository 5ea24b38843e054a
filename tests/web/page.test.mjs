// The page in the system's Chromium, as a visitor uses it: opened from a disk
// and from a web server, fed a song, the microphone or sound rendered
// offline, its meter hidden and shown, its faults.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  canvasPixels, fakeMicrophone, launch, nativeFrame, onCanvas, openPage, pageFileUrl, servePage, sine,
  kPatience, temporaryFolder, waitFor, writeWav,
} from './support.mjs';

const kRate = 48000;
const kSeconds = 2;
// A song long enough to be paused before it ends, on a busy machine too.
const kSongSeconds = 20;
// Full scale halved and quartered: -6 and -12 dBFS, read at 0 dB of gain as
// segments 20 and 14. A 16-bit file holds both exactly.
const kLeft = 0.5;
const kRight = 0.25;
const kSettle = 10000;  // the browser's sound starting, then the meter settling

// The tone as its 16-bit file holds it.
function tone(seconds = kSeconds) {
  const quantise = (samples) => samples.map((s) => Math.round(s * 32768) / 32768);
  return [quantise(sine(kRate, seconds, kLeft)), quantise(sine(kRate, seconds, kRight))];
}

async function meterOffline(page) {
  return page.evaluate(async ([left, right, rate]) =>
    window.brisvaldomatics.meterOffline([new Float32Array(left), new Float32Array(right)], rate),
  [Array.from(tone()[0]), Array.from(tone()[1]), kRate]);
}

async function litRanges(page) {
  return page.evaluate(() => [window.brisvaldomatics.litSegments(0), window.brisvaldomatics.litSegments(1)]);
}

async function showsFrame(page, frame) {
  return (await canvasPixels(page)).equals(frame.rgba);
}

async function placement(page) {
  return page.evaluate(() => window.brisvaldomatics.placement());
}

// The native plug-in's last frame for a sound file as the page's canvas
// should show it now: scaled alike, placed alike.
async function expectedCanvas(page, folder, wav) {
  const where = await placement(page);
  return onCanvas(nativeFrame(folder, wav, where.factor), where);
}

async function scrollsSideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth);
}

// Another pixel ratio and size of the page's own pixels, as a browser's zoom gives.
async function zoom(page, width, height, ratio) {
  const session = await page.context().newCDPSession(page);
  await session.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: ratio, mobile: false });
  return session;
}

describe('the page', () => {
  let folder;
  let wav;
  let song;
  let silence;
  let browser;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'web-test-'));
    wav = join(folder, 'tone.wav');
    writeWav(wav, kRate, tone());
    song = join(folder, 'song.wav');
    writeWav(song, kRate, tone(kSongSeconds));
    silence = join(folder, 'silence.wav');
    writeWav(silence, kRate, [new Float32Array(kRate), new Float32Array(kRate)]);
    browser = await launch(fakeMicrophone(wav));
  });
  after(async () => {
    await browser.close();
    rmSync(folder, { recursive: true, force: true });
  });

  // Sound rendered offline through the page's worklet: every frame takes
  // the samples of its span, as the preview's frames do, so that the
  // canvas is the native plug-in's frame, pixel for pixel, scaled by the
  // same scaler as the native preview's.
  test('meters a tone rendered offline exactly as the native build', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?gain=0`);
    const result = await meterOffline(page);
    const where = await placement(page);
    assert.deepEqual(result, { frames: 60, width: where.canvas[0], height: where.canvas[1] });
    assert.deepEqual(await litRanges(page), [[1, 20], [1, 14]]);
    assert.ok(await showsFrame(page, await expectedCanvas(page, folder, wav)), 'the canvas differs from the native frame');
    assert.deepEqual(page.strayRequests, []);
    await page.close();
  });

  // The same tone through the browser's microphone, live.
  test('meters the microphone live, from the address', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?source=microphone&gain=0`);
    const expected = await expectedCanvas(page, folder, wav);
    assert.ok(await waitFor(() => showsFrame(page, expected), kSettle), 'the live frame never matched');
    assert.deepEqual(await litRanges(page), [[1, 20], [1, 14]]);
    assert.equal(await page.textContent('#status'), 'Metering the microphone.');
    await page.close();
  });

  // A song chosen with the page's own control, from a disk and from a web
  // server on 127.0.0.1, and paused, the status line saying each; nothing
  // is requested anywhere else.
  for (const where of ['a disk', 'a web server']) {
    test(`plays and meters a chosen song opened from ${where}`, async (t) => {
      const url = where === 'a disk' ? pageFileUrl() : await servePage((cleanup) => t.after(cleanup));
      const page = await openPage(browser, `${url}?gain=0`);
      const expected = await expectedCanvas(page, folder, wav);
      await page.setInputFiles('#song', song);
      assert.ok(await waitFor(() => showsFrame(page, expected), kSettle), 'the song never showed');
      assert.equal(await page.textContent('#play'), 'Pause');
      assert.equal(await page.textContent('#status'), 'Playing song.wav.');
      await page.click('#play');
      assert.ok(await waitFor(async () => await page.textContent('#status') === 'song.wav is paused.', kPatience),
        await page.textContent('#status'));
      assert.equal(await page.textContent('#play'), 'Play');
      assert.deepEqual(page.strayRequests, []);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  // The box's clock as the page works it out from a box's frames, at the
  // least and the most frames a second: the box's time is the page's less
  // the least delay of the last 10 s, and frames are held back by the delay
  // above that within which 99 % of them arrived (to a tenth of a
  // millisecond), those of the page's own first second left out; what is
  // older than the 10 s is forgotten.
  test('works out the box\'s clock and the network\'s jitter at any frame rate', async () => {
    const page = await openPage(browser, pageFileUrl());
    const kBinMs = 0.1;
    const kSlackMs = 2;
    // The box's clock is a second ahead. Frames arrive 5 ms after the box
    // took them, up to 2.7 ms more; in the page's first second 105 ms; from
    // 2 s to 2.5 s, half at once (3 ms) and half late (60 ms). Seen at
    // 2 s, 6 s and 13.5 s: the margin follows within a quarter of a second.
    const expected = [{ offset: -995, late: 7.7 - 5 }, { offset: -997, late: 60 - 3 }, { offset: -995, late: 7.7 - 5 }];
    for (const fps of [30, 240]) {
      const seen = await page.evaluate((rate) => {
        const clock = bvm.clock.make(0);
        const moments = [2000, 6000, 13500];
        const states = [];
        for (let k = 0; states.length < moments.length; ++k) {
          const arrival = (k * 1000) / rate;
          if (arrival >= moments[states.length]) states.push({ offset: clock.offset, margin: clock.margin });
          let delay = 5 + (k % 10) * 0.3;
          if (arrival < 1000) delay = 105;
          else if (arrival >= 2000 && arrival < 2500) delay = k % 2 ? 60 : 3;
          clock.note(arrival, arrival + 1000 - delay);
        }
        return states;
      }, fps);
      seen.forEach(({ offset, margin }, i) => {
        const { offset: least, late } = expected[i];
        assert.ok(Math.abs(offset - least) < 1e-6, `${fps} frames a second, moment ${i}: offset ${offset}`);
        assert.ok(margin >= late + kSlackMs - 1e-6 && margin <= late + kSlackMs + kBinMs + 1e-6,
          `${fps} frames a second, moment ${i}: margin ${margin}, not ${late + kSlackMs}`);
      });
    }
    await page.close();
  });

  // Served, the page asks for nothing the server lacks: not even the
  // browser's own request for an icon, which it makes for /favicon.ico when
  // the page names none. The icon named is the program's.
  test('names its icon, and every request it makes is answered', async (t) => {
    const answered = [];
    const url = await servePage((cleanup) => t.after(cleanup), {}, answered);
    const page = await openPage(browser, url);
    const icon = new URL(await page.evaluate(() => document.querySelector('link[rel="icon"]')?.href ?? '/favicon.ico'),
      url);
    assert.ok(await waitFor(() => answered.some((request) => request.path === icon.pathname), kPatience),
      `the browser never asked for ${icon.pathname}`);
    assert.deepEqual(answered.filter((request) => request.status !== 200), []);
    const served = Buffer.from(await (await fetch(icon)).arrayBuffer());
    assert.ok(served.equals(readFileSync(new URL('../../artwork/icon.png', import.meta.url))), 'not the program\'s icon');
    await page.close();
  });

  // The meter scales with the page, reduced where the page is narrower
  // than the meter and enlarged where it is wider: always whole.
  test('shows the whole meter at any width of the page', async () => {
    const page = await openPage(browser, pageFileUrl());
    for (const width of [520, 800]) {
      await page.setViewportSize({ width, height: 900 });
      assert.ok(await waitFor(async () => (await placement(page)).canvas[0] === width, kPatience), `not ${width} wide`);
      const where = await placement(page);
      assert.deepEqual(where.meter.slice(0, 3), [0, 0, width]);
      const expected = await expectedCanvas(page, folder, silence);
      assert.ok(await waitFor(() => showsFrame(page, expected), kPatience), `the meter ${width} wide never showed`);
      assert.equal(await scrollsSideways(page), false);
    }
    await page.close();
  });

  test('plays a song named in its address', async (t) => {
    const url = await servePage((cleanup) => t.after(cleanup), { 'songs/tone.wav': wav });
    const page = await openPage(browser, `${url}?source=songs/tone.wav&gain=0&fps=25`);
    const expected = await expectedCanvas(page, folder, wav);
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

  // On a busy computer the file may fail before the browser's sound has
  // started: the page must not then play it and cover why it cannot.
  test('says when a file cannot be played, and the meter goes on', async (t) => {
    const noise = join(temporaryFolder((cleanup) => t.after(cleanup)), 'noise.mp3');
    writeFileSync(noise, 'not sound at all');
    for (const soundStartsLate of [false, true]) {
      const page = await openPage(browser, pageFileUrl());
      if (soundStartsLate) {
        await page.evaluate(() => {
          const addModule = AudioWorklet.prototype.addModule;
          AudioWorklet.prototype.addModule = async function (...rest) {
            await new Promise((resolve) => setTimeout(resolve, 1000));
            return addModule.apply(this, rest);
          };
        });
      }
      await page.setInputFiles('#song', noise);
      const unplayable = async () => (await page.textContent('#status')).includes('noise.mp3 cannot be played');
      assert.ok(await waitFor(unplayable, kPatience), `never said, the sound starting ${soundStartsLate ? 'late' : 'at once'}`);
      const drawn = await page.evaluate(() => window.brisvaldomatics.framesDrawn());
      await page.waitForTimeout(1500);
      assert.ok(await page.evaluate(() => window.brisvaldomatics.framesDrawn()) > drawn, 'the meter stopped');
      assert.ok(await unplayable(), `then said "${await page.textContent('#status')}"`);
      await page.close();
    }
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
    const face = await expectedCanvas(page, folder, silence);
    assert.ok(await waitFor(() => showsFrame(page, face), kPatience), 'the face never came back');
    await page.close();
  });

  test('reaches every control from the keyboard, each with its name', async () => {
    const page = await openPage(browser, pageFileUrl());
    const reached = [];
    for (let i = 0; i < 5; ++i) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement.id));
    }
    // Play waits, disabled, for a song.
    assert.deepEqual(reached, ['song', 'microphone', 'gain', 'visibility', 'fullscreen']);
    for (const name of ['Microphone', 'Hide meter', 'Full screen']) {
      assert.equal(await page.getByRole('button', { name }).count(), 1);
    }
    assert.equal(await page.getByLabel('Gain').count(), 1);
    assert.equal(await page.getByLabel('Choose a song…').count(), 1);
    await page.close();
  });
});

describe('the page on any screen', () => {
  let folder;
  let wav;
  let browser;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'web-test-'));
    wav = join(folder, 'tone.wav');
    writeWav(wav, kRate, tone());
    browser = await launch(fakeMicrophone(wav));
  });
  after(async () => {
    await browser.close();
    rmSync(folder, { recursive: true, force: true });
  });

  // A phone held upright: the meter as wide as the screen, drawn in the
  // screen's own pixels.
  test('fills the width of a phone, sharp at its pixel ratio', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?gain=0`,
      { viewport: { width: 360, height: 640 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await meterOffline(page);
    const where = await placement(page);
    assert.equal(where.canvas[0], 1080);
    assert.deepEqual(where.meter.slice(0, 3), [0, 0, 1080]);
    assert.equal(await page.evaluate(() => document.getElementById('meter').getBoundingClientRect().width), 360);
    assert.equal(await scrollsSideways(page), false);
    assert.deepEqual(await litRanges(page), [[1, 20], [1, 14]]);
    assert.ok(await showsFrame(page, await expectedCanvas(page, folder, wav)), 'the canvas differs from the native frame');
    await page.close();
  });

  // A wide screen: the meter as large as it can be with the controls and
  // what they say still in view, centred on black.
  test('fits a desktop screen and leaves the controls in view', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?gain=0`, { viewport: { width: 1920, height: 1080 } });
    await meterOffline(page);
    const { canvas: [canvasWidth, canvasHeight], meter: [left, top, width, height] } = await placement(page);
    assert.equal(canvasWidth, 1920);
    assert.deepEqual([top, height], [0, canvasHeight]);
    assert.equal(left, Math.floor((canvasWidth - width) / 2));
    assert.ok(width > 638, `the meter only ${width} wide`);
    for (const control of ['#song', '#microphone', '#gain', '#visibility', '#fullscreen', '#status']) {
      const bottom = await page.evaluate((selector) => document.querySelector(selector).getBoundingClientRect().bottom,
        control);
      assert.ok(bottom <= 1080, `${control} out of view`);
    }
    assert.equal(await scrollsSideways(page), false);
    assert.deepEqual(await litRanges(page), [[1, 20], [1, 14]]);
    assert.ok(await showsFrame(page, await expectedCanvas(page, folder, wav)), 'the canvas differs from the native frame');
    await page.close();
  });

  test('fills the screen in full screen', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?gain=0`);
    await meterOffline(page);
    const windowed = await placement(page);
    await page.click('#fullscreen');
    assert.ok(await waitFor(async () => (await placement(page)).canvas[1] === 900, kPatience), 'the canvas stayed as it was');
    assert.equal(await page.evaluate(() => window.brisvaldomatics.fullScreen()), true);
    assert.deepEqual(await placement(page), { canvas: [800, 900], meter: [0, 155, 800, 589], factor: 800 / 638 });
    assert.deepEqual(await litRanges(page), [[1, 20], [1, 14]]);
    assert.ok(await showsFrame(page, await expectedCanvas(page, folder, wav)), 'the canvas differs from the native frame');
    assert.equal(await page.textContent('#fullscreen'), 'Leave full screen');
    await page.evaluate(() => document.exitFullscreen());
    assert.ok(await waitFor(async () => (await placement(page)).canvas[1] === windowed.canvas[1], kPatience));
    assert.equal(await page.textContent('#fullscreen'), 'Full screen');
    await page.close();
  });

  // Hide and show, the browser dropping the canvas's pixels, a zoom, a
  // resize: after each the canvas shows the whole meter and its levels.
  test('keeps the whole meter and its levels through every reset of the canvas', async () => {
    const page = await openPage(browser, `${pageFileUrl()}?source=microphone&gain=0`);
    const showsTone = async (after) => {
      const expected = await expectedCanvas(page, folder, wav);
      assert.ok(await waitFor(() => showsFrame(page, expected), kSettle), `the tone never showed after ${after}`);
      assert.deepEqual(await litRanges(page), [[1, 20], [1, 14]]);
      assert.equal(await scrollsSideways(page), false);
    };
    await showsTone('starting');
    await page.click('#visibility');
    await page.click('#visibility');
    await showsTone('hiding and showing');
    await page.evaluate(() => {
      const canvas = document.getElementById('meter');
      canvas.width = canvas.width;  // cleared, as the browser clears a canvas it lost
      canvas.dispatchEvent(new Event('contextrestored'));
    });
    await showsTone('the canvas was cleared');
    const before = await placement(page);
    const session = await zoom(page, 533, 600, 1.5);
    assert.ok(await waitFor(async () => (await placement(page)).canvas[0] !== before.canvas[0], kPatience), 'no zoom');
    await showsTone('a zoom');
    await session.send('Emulation.clearDeviceMetricsOverride');
    await page.setViewportSize({ width: 600, height: 800 });
    assert.ok(await waitFor(async () => (await placement(page)).canvas[0] === 600, kPatience), 'no resize');
    await showsTone('a resize');
    await page.close();
  });

  // A canvas larger than the module can make: the meter goes on, on the
  // canvas it has, and the page says why.
  test('goes on drawing on its canvas when a resize fails', async () => {
    const page = await openPage(browser, pageFileUrl());
    const before = await placement(page);
    await zoom(page, 3000, 900, 3);
    assert.ok(await waitFor(async () => (await page.textContent('#status')).startsWith('The meter cannot be resized'),
      kPatience), await page.textContent('#status'));
    assert.deepEqual(await placement(page), before);
    const drawn = await page.evaluate(() => window.brisvaldomatics.framesDrawn());
    await page.waitForTimeout(300);
    assert.ok(await page.evaluate(() => window.brisvaldomatics.framesDrawn()) > drawn, 'the meter stopped');
    assert.deepEqual(page.errors, []);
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
      kPatience), await page.textContent('#status'));
    await browser.close();
  });
});
