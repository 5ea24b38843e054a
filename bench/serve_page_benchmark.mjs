// How late the page a box serves shows the box's frames, on loopback, in
// headless Chromium. The box (brisvaldomatics-live --serve, shown nowhere)
// meters a tone from a pipe that sounds for a second and pauses for two,
// long enough for the box to come to rest and the page to wait for the
// next burst. For each of the box's frames the page draws: the moment it
// went on the canvas less the moment the box took its peaks, which is when
// the box shows that frame itself; and the same for the first frame of each
// burst alone; in the first 10 s after the page joined, while the delays
// of its own start still weigh on its margin, and after. The box's steady clock is this machine's monotonic clock,
// which node reads as well; the page's clock is mapped onto it by the
// quickest of many round trips, within half of one. What the browser then
// takes to composite the canvas onto a screen is not counted. Besides, the
// time the page's scripts (the module's WebAssembly among them) take of its
// main thread, per second, as Chromium counts it.
//
//   node bench/serve_page_benchmark.mjs [--seconds N] [--fps N]   (after building the linux and web presets)
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const top = join(dirname(fileURLToPath(import.meta.url)), '..');
const live = process.env.BVM_LIVE ?? join(top, 'build/linux/tools/live/brisvaldomatics-live');
const toneWriter = process.env.BVM_TONE_WRITER ?? join(top, 'build/linux/tests/bvm_tone_writer');
const { launch, waitFor } = await import('../tests/web/support.mjs');

const option = (name, fallback) => Number(process.argv[process.argv.indexOf(name) + 1]) || fallback;
const kFps = option('--fps', 30);
const kToneSeconds = 1;
const kPauseSeconds = 2;
const kTone = ['-6', '-12'];
const kRoundTrips = 50;
// As long as the page keeps delays for its margin.
const kJoiningMs = 10000;
const seconds = option('--seconds', 60);

function percentile(values, share) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
}

function monotonicMs() {
  return Number(process.hrtime.bigint()) / 1e6;
}

// The monotonic clock's time at the page's 0, and how far off it may be.
async function pageClock(page) {
  let best = { roundTrip: Infinity, origin: 0 };
  for (let i = 0; i < kRoundTrips; ++i) {
    const before = monotonicMs();
    const pageNow = await page.evaluate(() => performance.now());
    const after = monotonicMs();
    if (after - before < best.roundTrip) best = { roundTrip: after - before, origin: (before + after) / 2 - pageNow };
  }
  return best;
}

const folder = mkdtempSync(join(tmpdir(), 'serve-page-benchmark-'));
const fifo = join(folder, 'tone');
execFileSync('mkfifo', [fifo]);
const bursts = [];
for (let s = 0; s < seconds + 10; s += kToneSeconds + kPauseSeconds) {
  bursts.push(String(kToneSeconds), '-inf', '-inf', String(kPauseSeconds), ...kTone);
}
const tone = spawn(toneWriter, [fifo, ...kTone, ...bursts], { stdio: 'ignore' });
const box = spawn(live, ['--display', 'none', '--serve', '127.0.0.1:0', '--gain', '0', '--fps', String(kFps),
  '--source', `fifo:${fifo}`, '--fifo-format', '48000:f:2'], { stdio: ['ignore', 'ignore', 'pipe'] });
let said = '';
box.stderr.on('data', (data) => {
  said += data;
});
const browser = await launch();
try {
  if (!await waitFor(() => /browsers at http:\/\/127\.0\.0\.1:\d+\//.test(said), 5000)) {
    throw new Error(`the box never served: ${said}`);
  }
  const url = said.match(/browsers at (http:\/\/127\.0\.0\.1:\d+\/)/)[1];
  const page = await browser.newPage({ viewport: { width: 638, height: 470 } });
  await page.goto(url);
  await page.evaluate(() => window.brisvaldomatics.ready);
  if (!await waitFor(async () => (await page.evaluate(() => window.brisvaldomatics.stream())).connected, 5000)) {
    throw new Error('the page never joined the box');
  }
  const joined = await page.evaluate(() => {
    window.framesShown = [];
    window.addEventListener('brisvaldomatics-stream-frame', ({ detail }) => window.framesShown.push(detail));
    return performance.now();
  });
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable');
  const scriptSeconds = async () => (await session.send('Performance.getMetrics')).metrics
    .find(({ name }) => name === 'ScriptDuration').value;
  const clockBefore = await pageClock(page);
  const scriptBefore = await scriptSeconds();
  await page.waitForTimeout(seconds * 1000);
  const scriptAfter = await scriptSeconds();
  const clockAfter = await pageClock(page);
  const { margin } = await page.evaluate(() => window.brisvaldomatics.stream());
  const frames = await page.evaluate(() => window.framesShown);

  const origin = (clockBefore.origin + clockAfter.origin) / 2;
  const late = ({ at, shown }) => shown + origin - at;
  const onset = ({ left }, i) => left > 0 && (i === 0 || frames[i - 1].left === 0);
  const format = (value) => value.toFixed(1).padStart(8);
  console.log(`${seconds} s on loopback, frames at ${kFps} a second (${(1000 / kFps).toFixed(1)} ms each); ` +
    'milliseconds from the box taking a frame\'s peaks to the page drawing it:');
  console.log('                                          frames    median      99 %   slowest');
  for (const [name, joining] of [['first 10 s after joining', true], ['after', false]]) {
    const kept = frames.map((frame, i) => ({ ...frame, onset: onset(frame, i) }))
      .filter(({ shown }) => (shown - joined < kJoiningMs) === joining);
    for (const [what, chosen] of [['every frame', kept], ['first of a burst', kept.filter((f) => f.onset)]]) {
      const lates = chosen.map(late);
      if (lates.length === 0) continue;
      console.log(`${`${name}, ${what}`.padEnd(40)} ${String(lates.length).padStart(7)}  ${format(percentile(lates, 0.5))}  ` +
        `${format(percentile(lates, 0.99))}  ${format(Math.max(...lates))}`);
    }
  }
  console.log(`the page's scripts took ${((scriptAfter - scriptBefore) * 1000 / seconds).toFixed(1)} ms of its ` +
    'main thread a second');
  console.log(`the page's margin at the end: ${margin.toFixed(1)} ms; the clocks mapped within ` +
    `${(Math.max(clockBefore.roundTrip, clockAfter.roundTrip) / 2).toFixed(2)} ms, drifting ` +
    `${(clockAfter.origin - clockBefore.origin).toFixed(2)} ms over the run`);
} finally {
  await browser.close();
  box.kill('SIGTERM');
  tone.kill('SIGTERM');
  rmSync(folder, { recursive: true, force: true });
}
