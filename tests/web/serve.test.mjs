// The page as a box serves it (brisvaldomatics-live --serve), in the system's
// Chromium: the box meters a known tone from a pipe and shows it nowhere,
// the page shows the box's very frames, with a steady level and with one
// that moves, and finds the box again after it restarts, falls silent or
// is full; it plays a song and comes back to the box, within what its
// content security policy allows; and it is reached by the box's names
// alone, on an address the browser holds not secure saying why it plays no
// song there. Under the meter it shows what the box's player (MPD of the
// test's own) plays, and a page of the stream's last format, opened before
// the box was updated, says to reload.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { hostname, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { canvasPixels, kPatience, launch, readRgbPng, sine, waitFor, writeWav } from './support.mjs';

const live = process.env.BVM_LIVE;
const toneWriter = process.env.BVM_TONE_WRITER;
// Full scale halved and quartered, segments 20 and 14 at 0 dB of gain.
const kHalfDb = -6.020599913279624;
const kQuarterDb = -12.041199826559248;
const kToneShown = [[1, 20], [1, 14]];
const kAtRest = [[0, 0], [0, 0]];
// A song of its own on the page: full scale quartered and eighthed, -12 and
// -18 dB, segments 14 and 8 at 0 dB of gain; its file holds both exactly.
const kSongRate = 48000;
const kSongShown = [[1, 14], [1, 8]];
const kSongSeconds = 20;
// As many viewers as a box serves, and as many from each address of the
// loopback as it takes from one.
const kMaxViewers = 200;
const kViewersEach = 50;
// A tone that lights the peak-hold display on both faces to their tops
// (+14 and +11 dB), for this long, then silence.
const kLoudGainDb = 14;
const kLoudTone = ['0', '-3'];
const kLoudSeconds = 3;
// The box is stopped this many frames into the fall at the soonest: both
// displays still falling, the peak-hold display for 26 frames.
const kFramesIntoFall = 6;
// Names the browser finds at the box's address: one the box is given, and
// one of a page elsewhere whose owner points it at the box (DNS rebinding).
const kGivenName = 'box.lan';
const kForeignName = 'rebind.example';
// The canvas at the meter's own size: the page's width, and room below.
const kViewport = { width: 638, height: 1200 };
const kSettle = 10000;
// How long a box may take to start serving, its page compressed as it
// starts, on a busy machine.
const kStartMs = 20000;

// The box: the live meter serving on 127.0.0.1 what it hears from `fifo`,
// on `port` (0: any), its picture written to `snapshot` when it stops; and
// `more` options; `env` changed for it.
async function startBox(fifo, port, snapshot, gainDb = 0, more = [], env = {}) {
  const box = spawn(live, ['--display', 'none', '--serve', `127.0.0.1:${port}`, '--gain', String(gainDb),
    '--source', `fifo:${fifo}`, '--fifo-format', '48000:f:2', '--snapshot', snapshot, ...more],
  { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...env } });
  let said = '';
  box.stderr.on('data', (data) => {
    said += data;
  });
  box.ended = new Promise((resolve) => box.on('exit', resolve));
  const serving = () => /browsers at http:\/\/127\.0\.0\.1:\d+\//.test(said) || box.exitCode !== null;
  await waitFor(serving, kStartMs);
  const url = said.match(/browsers at (http:\/\/127\.0\.0\.1:\d+\/)/)?.[1];
  if (!url) {
    // Nor left behind to keep the tests from ending.
    box.kill('SIGKILL');
    assert.fail(`the box never served: ${said}`);
  }
  return { box, url };
}

async function stopBox(box) {
  box.kill('SIGTERM');
  return box.ended;
}

// MPD of the test's own in `folder`, without a sound card, playing a track
// made by ffmpeg with these tags; `mpc` controls it.
async function startMpd(folder, artist, title) {
  const music = join(folder, 'music');
  mkdirSync(music);
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=600',
    '-ac', '2', '-metadata', `artist=${artist}`, '-metadata', `title=${title}`, join(music, 'track.flac')]);
  const socket = join(folder, 'mpd.socket');
  const config = join(folder, 'mpd.conf');
  writeFileSync(config, `music_directory "${music}"\nplaylist_directory "${folder}"\n` +
    `db_file "${join(folder, 'database')}"\nbind_to_address "${socket}"\nauto_update "no"\n` +
    'zeroconf_enabled "no"\naudio_output {\n  type "null"\n  name "null"\n}\n');
  const mpd = spawn('mpd', ['--no-daemon', '--stderr', config], { stdio: 'ignore' });
  mpd.ended = new Promise((resolve) => mpd.on('exit', resolve));
  assert.ok(await waitFor(() => existsSync(socket), kStartMs), 'mpd never started');
  const mpc = (...command) => execFileSync('mpc', command, { env: { ...process.env, MPD_HOST: socket } });
  mpc('update', '--wait');
  mpc('add', 'track.flac');
  mpc('play');
  return { mpd, mpc, socket };
}

// Opens a page that keeps what the browser says of it: its errors, the
// content security policy's refusals, and every AudioContext made.
async function openWatched(browser, url) {
  const page = await browser.newPage({ viewport: kViewport });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.addInitScript(() => {
    window.refusals = [];
    document.addEventListener('securitypolicyviolation',
      ({ violatedDirective, blockedURI }) => window.refusals.push(`${violatedDirective} ${blockedURI}`));
    window.audioContexts = [];
    const Made = window.AudioContext;
    window.AudioContext = class extends Made {
      constructor(...options) {
        super(...options);
        window.audioContexts.push(this);
      }
    };
  });
  page.answer = await page.goto(url);
  await page.evaluate(() => window.brisvaldomatics.ready);
  return page;
}

// Streams that fill the box, each read as it comes, from the loopback's
// other addresses.
async function fillBox(url) {
  const { hostname: host, port } = new URL(url);
  const viewers = [];
  for (let i = 0; i < kMaxViewers; ++i) {
    const viewer = connect({ host, port, localAddress: `127.0.0.${2 + Math.floor(i / kViewersEach)}` });
    viewer.on('error', () => {});
    viewer.write(`GET /stream HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`);
    viewer.resume();
    viewers.push(viewer);
  }
  const viewing = async () => (await (await fetch(new URL('meter.json', url))).json()).viewers;
  assert.ok(await waitFor(async () => await viewing() === kMaxViewers, kPatience), `${await viewing()} viewers`);
  return viewers;
}

async function litRanges(page) {
  return page.evaluate(() => [window.brisvaldomatics.litSegments(0), window.brisvaldomatics.litSegments(1)]);
}

async function shows(page, ranges) {
  return JSON.stringify(await litRanges(page)) === JSON.stringify(ranges);
}

// Opens the page and keeps, for each of the box's frames it draws, its
// number, peaks and a checksum of the canvas just drawn, and the canvas of
// the last one: the page falls to rest on its own once the box has gone.
async function watchFrames(browser, url) {
  const page = await browser.newPage({ viewport: kViewport });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(url);
  await page.evaluate(() => window.brisvaldomatics.ready);
  await page.evaluate(() => {
    window.framesWatched = [];
    window.addEventListener('brisvaldomatics-stream-frame', ({ detail }) => {
      const canvas = document.getElementById('meter');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const words = new Uint32Array(pixels.buffer);
      let checksum = 0;
      for (let i = 0; i < words.length; ++i) checksum = (Math.imul(checksum, 31) + words[i]) | 0;
      window.framesWatched.push({ frame: detail.frame, left: detail.left, right: detail.right, checksum });
      window.lastFrameWatched = pixels;
    });
  });
  return page;
}

async function framesWatched(page) {
  return page.evaluate(() => window.framesWatched);
}

async function lastFrameWatched(page) {
  const base64 = await page.evaluate(() => {
    const bytes = window.lastFrameWatched;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

// Whether the page is done with the box: gone, and every frame it sent drawn.
async function doneWith(page) {
  const stream = await page.evaluate(() => window.brisvaldomatics.stream());
  return !stream.connected && stream.queued === 0;
}

describe('the page its box serves', () => {
  let folder;
  let fifo;
  let tone;
  let song;
  let browser;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'serve-test-'));
    fifo = join(folder, 'tone');
    execFileSync('mkfifo', [fifo]);
    song = join(folder, 'song.wav');
    writeWav(song, kSongRate, [sine(kSongRate, kSongSeconds, 0.25), sine(kSongRate, kSongSeconds, 0.125)]);
    tone = spawn(toneWriter, [fifo, String(kHalfDb), String(kQuarterDb)], { stdio: 'ignore' });
    browser = await launch([`--host-resolver-rules=MAP ${kGivenName} 127.0.0.1, MAP ${kForeignName} 127.0.0.1`]);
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
    assert.ok(await waitFor(async () => /^Live from .*, \d+ ms behind/.test(await page.textContent('#status')), kPatience),
      `the status line says ${await page.textContent('#status')}`);
    // Long enough for the peak-hold display to settle as the box's has.
    await page.waitForTimeout(2000);
    assert.deepEqual((await page.evaluate(() => window.brisvaldomatics.placement())).canvas, [638, 470]);
    const canvas = await canvasPixels(page);
    const stream = await page.evaluate(() => window.brisvaldomatics.stream());
    // Opened on the box itself, a secure address: the viewer's screen is kept awake.
    assert.ok(stream.connected && stream.framesDrawn > 60 && stream.wakeLock, JSON.stringify(stream));

    await stopBox(first.box);
    const boxFrame = readRgbPng(snapshot);
    assert.deepEqual([boxFrame.width, boxFrame.height], [638, 470]);
    assert.ok(canvas.equals(boxFrame.rgba), 'the page\'s canvas differs from the box\'s own picture');

    // Gone: the page says so, tries again, and its meter falls to rest.
    assert.ok(await waitFor(async () => /trying again/.test(await page.textContent('#status')), kPatience),
      `while the box is away the status line says ${await page.textContent('#status')}`);
    assert.ok(await waitFor(() => shows(page, kAtRest), kPatience), 'the meter froze');

    const port = new URL(first.url).port;
    const second = await startBox(fifo, port, join(folder, 'box-again.png'));
    assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the tone never came back');
    assert.match(await page.textContent('#status'), /^Live from /);
    assert.deepEqual(page.errors, []);
    await page.close();
    await stopBox(second.box);
  });

  // The text of the box's player under the meter, its time moving on as it
  // plays, "paused" when it pauses, gone when it stops; and a page opened
  // from a box of the stream's last format (its description said 1), the
  // box updated since, says to reload rather than showing a meter it
  // cannot follow.
  test('shows what the box\'s player plays under the meter, and a page of the last format says to reload',
    async () => {
      const player = await startMpd(mkdtempSync(join(folder, 'mpd-')), 'Кино', 'Группа крови');
      const { box, url } = await startBox(fifo, 0, join(folder, 'playing.png'), 0, [], { MPD_HOST: player.socket });
      const page = await openWatched(browser, url);
      const text = () => page.textContent('#playing-text');
      const time = () => page.textContent('#playing-time');
      assert.ok(await waitFor(async () => await text() === 'Кино — Группа крови', kPatience),
        `under the meter: ${await text()}`);
      assert.ok(await page.isVisible('#playing'));
      const first = await time();
      assert.match(first, /^\d+:\d\d$/);
      assert.ok(await waitFor(async () => /^\d+:\d\d$/.test(await time()) && await time() !== first, kPatience),
        `the time stands at ${first}`);
      player.mpc('pause');
      assert.ok(await waitFor(async () => (await time()).endsWith(' (paused)'), kPatience), await time());
      player.mpc('stop');
      assert.ok(await waitFor(async () => !(await page.isVisible('#playing')), kPatience), 'the text stayed');
      assert.deepEqual(page.errors, []);
      await page.close();

      const old = await browser.newPage({ viewport: kViewport });
      await old.route('**/stream.js', async (route) => {
        const answer = await route.fetch();
        await route.fulfill({ response: answer, body: (await answer.text()).replace('const kFormat = 2;', 'const kFormat = 1;') });
      });
      await old.route('**/meter.json', async (route) => {
        const answer = await route.fetch();
        await route.fulfill({ response: answer, body: (await answer.text()).replace('"format":2', '"format":1') });
      });
      await old.goto(url);
      await old.evaluate(() => window.brisvaldomatics.ready);
      assert.ok(await waitFor(async () => /reload the page/.test(await old.textContent('#status')), kPatience),
        `the old page says ${await old.textContent('#status')}`);
      await old.close();
      await stopBox(box);
      player.mpd.kill('SIGTERM');
      await player.mpd.ended;
    });

  // Reached by a name it was not given, the box shows the browser nothing
  // but which option admits the name, nor does it answer the page's own
  // requests; reached by the name given, it serves its page.
  test('answers to its addresses and the names it is given alone', async () => {
    const { box, url } = await startBox(fifo, 0, join(folder, 'named.png'), 0, ['--serve-name', kGivenName]);
    const port = new URL(url).port;
    const page = await browser.newPage({ viewport: kViewport });
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    try {
      const refused = await page.goto(`http://${kForeignName}:${port}/`);
      assert.equal(refused.status(), 421);
      assert.match(await page.textContent('body'), new RegExp(`start it with --serve-name ${kForeignName} `));
      assert.deepEqual(await page.evaluate(async () => Promise.all(['meter.json', 'stream'].map(
        async (path) => (await fetch(path)).status))), [421, 421]);

      const served = await page.goto(`http://${kGivenName}:${port}/`);
      assert.equal(served.status(), 200);
      await page.evaluate(() => window.brisvaldomatics.ready);
      assert.equal(await page.title(), `Brisvaldomatics on ${hostname()} — tone`);
      assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the tone never showed');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      await stopBox(box);
    }
  });

  // Opened by a name, the page is not secure, and the browser lends it
  // no audio worklet: the song and microphone controls say why they are
  // not there and how to have them, and a file dropped on the page is
  // answered alike. Were they tried, no AudioContext is left open.
  test('withholds songs and the microphone where the page is not secure, saying why', async () => {
    const { box, url } = await startBox(fifo, 0, join(folder, 'insecure.png'), 0, ['--serve-name', kGivenName]);
    const port = new URL(url).port;
    const page = await openWatched(browser, `http://${kGivenName}:${port}/`);
    try {
      assert.equal(await page.evaluate(() => window.isSecureContext), false);
      assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the tone never showed');
      const why = `Songs and the microphone need a secure page, which http://${kGivenName}:${port} is not: ` +
        `open the page on the box itself (http://localhost:${port}/), or open the web page from a file.`;
      assert.equal(await page.textContent('#unavailable'), why);
      assert.equal(await page.isVisible('#unavailable'), true);
      for (const control of ['#song', '#microphone']) {
        assert.equal(await page.isDisabled(control), true, control);
        assert.equal(await page.getAttribute(control, 'title'), why, control);
      }
      await page.evaluate(() => {
        const dropped = new DataTransfer();
        dropped.items.add(new File(['RIFF'], 'song.wav', { type: 'audio/wav' }));
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, cancelable: true }));
      });
      assert.equal(await page.textContent('#status'), why);
      assert.equal(await page.evaluate(() => window.audioContexts.length), 0);

      await page.evaluate(() => Promise.all([bvm.song.play(), bvm.microphone.start()]));
      assert.ok(await waitFor(() => page.evaluate(() => window.audioContexts.every((c) => c.state === 'closed')), kPatience),
        'an AudioContext was left open');
      assert.match(await page.textContent('#status'), /the browser's sound does not start/);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      await stopBox(box);
    }
  });

  // On the box itself the page may play a song: "Live from the box" is
  // offered then, not while the page is live from it, and brings the box's
  // meter back; the status line says what the page does at each step. It
  // all runs within what the box's content security policy allows (its
  // scripts, its module's WebAssembly, its worklet), which refuses anything
  // else, and the page may be framed.
  test('plays a song and comes back to the box, saying what it does, within its content security policy',
    async () => {
      const { box, url } = await startBox(fifo, 0, join(folder, 'song.png'));
      // The song at the box's gain.
      const page = await openWatched(browser, `${url}?gain=0`);
      try {
        const policy = page.answer.headers()['content-security-policy'];
        assert.match(policy, /script-src 'self' 'wasm-unsafe-eval' data:/);
        assert.doesNotMatch(policy, /frame-ancestors/);
        assert.equal(page.answer.headers()['x-frame-options'], undefined);
        assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the tone never showed');
        assert.match(await page.textContent('#status'), /^Live from /);
        assert.equal(await page.isHidden('#box'), true, 'offers the box while live from it');

        await page.setInputFiles('#song', song);
        assert.ok(await waitFor(async () => await page.textContent('#status') === 'Playing song.wav.', kPatience),
          await page.textContent('#status'));
        assert.ok(await waitFor(() => shows(page, kSongShown), kSettle), 'the song never showed');
        assert.equal(await page.isVisible('#box'), true, 'no way back to the box');
        await page.click('#play');
        assert.ok(await waitFor(async () => await page.textContent('#status') === 'song.wav is paused.', kPatience),
          await page.textContent('#status'));
        assert.equal(await page.textContent('#play'), 'Play');

        await page.click('#box');
        assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the box\'s tone never came back');
        assert.match(await page.textContent('#status'), /^Live from /);
        assert.equal(await page.isHidden('#box'), true, 'offers the box while live from it');
        assert.deepEqual(await page.evaluate(() => window.refusals), []);
        assert.deepEqual(page.errors, []);

        // What is not the page's own is refused: a script put into it.
        await page.evaluate(() => {
          const script = document.createElement('script');
          script.textContent = 'window.injected = true;';
          document.head.append(script);
        });
        assert.ok(await waitFor(async () => (await page.evaluate(() => window.refusals)).length > 0, kPatience),
          'the script put into the page was not refused');
        assert.deepEqual(await page.evaluate(() => window.refusals), ['script-src-elem inline']);
        assert.equal(await page.evaluate(() => window.injected), undefined);

        const framing = await browser.newPage({ viewport: kViewport });
        await framing.setContent(`<iframe src="${url}" width="700" height="900"></iframe>`);
        const framed = framing.frames().find((frame) => frame !== framing.mainFrame());
        await framed.waitForFunction(() => window.brisvaldomatics?.ready);
        await framed.evaluate(() => window.brisvaldomatics.ready);
        assert.equal(await framed.title(), `Brisvaldomatics on ${hostname()} — tone`);
        await framing.close();
      } finally {
        await page.close();
        await stopBox(box);
      }
    });

  // A box with as many viewers as it serves answers the page's stream
  // 503 and asks it to come back in some seconds (Retry-After): the page
  // says so, asks no sooner, and shows the box once there is room.
  test('waits as long as a full box asks before trying again', async () => {
    const { box, url } = await startBox(fifo, 0, join(folder, 'full.png'));
    const viewers = await fillBox(url);
    const page = await browser.newPage({ viewport: kViewport });
    const streams = [];
    page.on('request', (request) => {
      if (request.method() === 'GET' && new URL(request.url()).pathname === '/stream') streams.push(Date.now());
    });
    try {
      await page.goto(url);
      await page.evaluate(() => window.brisvaldomatics.ready);
      assert.ok(await waitFor(async () => /as many viewers as it serves \(200\); trying again in 10 s/
        .test(await page.textContent('#status')), kPatience), await page.textContent('#status'));
      // Left alone a while, the page would have tried three times more.
      await page.waitForTimeout(6000);
      assert.equal(streams.length, 1, 'asked again before the box said to');
      for (const viewer of viewers) viewer.destroy();
      assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the tone never showed');
      assert.ok(streams[1] - streams[0] >= 9500, `asked again after ${streams[1] - streams[0]} ms`);
    } finally {
      for (const viewer of viewers) viewer.destroy();
      await page.close();
      await stopBox(box);
    }
  });

  // A network that drops closes nothing: the box's words stop coming. The
  // box stopped (not ended) stands for it: the page says the box has gone
  // quiet, falls to rest and tries again until the box speaks once more.
  test('falls to rest when the box goes quiet, and follows it again when it speaks', async () => {
    const { box, url } = await startBox(fifo, 0, join(folder, 'quiet.png'));
    const page = await browser.newPage({ viewport: kViewport });
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    try {
      await page.goto(url);
      await page.evaluate(() => window.brisvaldomatics.ready);
      assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the tone never showed');

      box.kill('SIGSTOP');
      assert.ok(await waitFor(async () => /has gone quiet; trying again/.test(await page.textContent('#status')), kPatience),
        `while the box is quiet the status line says ${await page.textContent('#status')}`);
      assert.ok(await waitFor(() => shows(page, kAtRest), kPatience), 'the meter froze');

      box.kill('SIGCONT');
      assert.ok(await waitFor(() => shows(page, kToneShown), kSettle), 'the tone never came back');
      assert.match(await page.textContent('#status'), /^Live from /);
      assert.deepEqual(page.errors, []);
    } finally {
      box.kill('SIGCONT');
      await page.close();
      await stopBox(box);
    }
  });

  // The level moves: a loud tone starts and stops while two pages watch,
  // one that joined the box in silence and one that joined during the
  // tone, its peak-hold display lit, and the box is stopped while its bars
  // and peak-hold displays fall, which they do on frames of their own beat.
  // Both pages draw every frame alike from the moment they join and end on
  // the box's very last frame, pixel for pixel: a page out of the box's
  // beat, or drawing other peaks, shows other frames as the level falls.
  // After the box, each page falls to rest on its own.
  test('shows the box\'s very frames as the level moves, to the last before the box stops', async () => {
    const steps = join(folder, 'steps');
    execFileSync('mkfifo', [steps]);
    const snapshot = join(folder, 'falling.png');
    const { box, url } = await startBox(steps, 0, snapshot, kLoudGainDb);
    const early = await watchFrames(browser, url);
    const late = await watchFrames(browser, url);
    const writer = spawn(toneWriter, [steps, ...kLoudTone, String(kLoudSeconds), '-inf', '-inf'], { stdio: 'ignore' });
    try {
      const heard = async (page) => (await framesWatched(page)).some(({ left }) => left > 0);
      assert.ok(await waitFor(() => heard(early), kSettle), 'the tone never showed');
      await late.evaluate(() => {
        window.brisvaldomatics.hideMeter();
        window.framesWatched = [];
        window.brisvaldomatics.showMeter();
      });
      assert.ok(await waitFor(() => heard(late), kSettle), 'the page that joined during the tone never showed it');
      // Silence since a while after the tone, a pipe's dropout in the tone aside.
      const falling = async () => {
        const frames = await framesWatched(early);
        const silentSince = frames.findLastIndex(({ left }) => left > 0) + 1;
        return silentSince > 0 && frames.length - silentSince > kFramesIntoFall;
      };
      assert.ok(await waitFor(falling, kSettle + kLoudSeconds * 1000), 'the tone never stopped');
      await stopBox(box);
      for (const page of [early, late]) assert.ok(await waitFor(() => doneWith(page), kPatience), 'the box never went');

      const boxFrame = readRgbPng(snapshot);
      const [earlyFrames, lateFrames] = [await framesWatched(early), await framesWatched(late)];
      const last = earlyFrames.at(-1);
      assert.equal(lateFrames.at(-1).frame, last.frame, 'the pages ended on different frames');
      assert.ok((await lastFrameWatched(early)).equals(boxFrame.rgba),
        `the page that joined in silence ended on frame ${last.frame}, unlike the box's last`);
      assert.ok((await lastFrameWatched(late)).equals(boxFrame.rgba),
        `the page that joined during the tone ended on frame ${last.frame}, unlike the box's last`);

      // Every frame both drew, alike, from the first the late page drew; the
      // fall among them, and the box's last frame no picture of the tone's.
      const earlyByNumber = new Map(earlyFrames.map((frame) => [frame.frame, frame]));
      const unlike = lateFrames.filter(({ frame, checksum }) => earlyByNumber.get(frame)?.checksum !== checksum);
      assert.deepEqual(unlike.map(({ frame }) => frame), [], 'frames the pages drew unlike, or the first missed');
      assert.ok(lateFrames.filter(({ left }) => left === 0).length >= kFramesIntoFall, 'too few frames of the fall');
      const tone = new Set(earlyFrames.filter(({ left }) => left > 0).map(({ checksum }) => checksum));
      assert.ok(!tone.has(last.checksum), 'the box stopped on a picture of the tone');
      for (const page of [early, late]) {
        assert.ok(await waitFor(() => shows(page, kAtRest), kPatience), 'the page never fell to rest');
        assert.ok(!(await canvasPixels(page)).equals(boxFrame.rgba), 'the box stopped at rest');
        assert.deepEqual(page.errors, []);
        await page.close();
      }
    } finally {
      writer.kill('SIGTERM');
    }
  });
});
