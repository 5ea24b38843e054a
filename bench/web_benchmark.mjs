// What one meter frame costs in the page, in headless Chromium, on the canvas
// the page gives itself on a phone, a full HD and a 4K desktop screen, and
// at the meter's own size: the plug-in's Draw in WebAssembly with the
// scaling of what changed (draw), the copy to the canvas (copy), both
// (frame), all of the canvas after a reset (repaint), and the browser's own
// high-quality scaling of the whole meter instead (browser), with how far
// its picture lies from ours. Beside them the native build's Draw at the
// meter's size, measured on the same machine.
//
//   node bench/web_benchmark.mjs     (after scripts/test.sh, or building the linux and web presets)
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const top = join(dirname(fileURLToPath(import.meta.url)), '..');
process.env.BVM_PAGE_DIR ??= join(top, 'build/web/page');
const { launch, openPage, pageFileUrl } = await import('../tests/web/support.mjs');

const kScreens = [
  ['meter\'s own size', { viewport: { width: 638, height: 470 } }, [638, 470]],
  ['phone 360 x 640 at 3', { viewport: { width: 360, height: 640 }, deviceScaleFactor: 3, isMobile: true }],
  ['desktop 1920 x 1080', { viewport: { width: 1920, height: 1080 } }],
  ['desktop 3840 x 2160', { viewport: { width: 3840, height: 2160 } }],
];
const kFrames = 1000;
const kRounds = 5;

function median(values) {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
}

const browser = await launch();
const results = [];
for (const [name, options, size] of kScreens) {
  const page = await openPage(browser, pageFileUrl(), options);
  const [width, height] = size ?? (await page.evaluate(() => window.brisvaldomatics.placement().canvas));
  const rounds = [];
  for (let i = 0; i < kRounds; ++i) {
    rounds.push(await page.evaluate(([w, h, n]) => window.brisvaldomatics.measureFrames(w, h, n), [width, height, kFrames]));
  }
  const of = (key) => median(rounds.map((r) => r[key]));
  results.push({ name: `${name}: ${width} x ${height}`, draw: of('draw'), copy: of('copy'), frame: of('frame'),
    repaint: of('repaint'), browser: of('browser'), differsBy: rounds[0].differsBy, differing: rounds[0].differing });
  await page.close();
}
await browser.close();

const native = spawnSync(join(top, 'build/linux/bench/frame_benchmark'),
  ['--benchmark_filter=BM_PluginDraw/638/470$', '--benchmark_format=json', '--benchmark_repetitions=5',
    '--benchmark_report_aggregates_only=true'], { encoding: 'utf8' });
if (native.status !== 0) throw new Error(`the native benchmark failed: ${native.stderr}`);
const nativeDraw = JSON.parse(native.stdout).benchmarks.find((run) => run.aggregate_name === 'median').real_time / 1000;

console.log('Milliseconds a frame              draw     copy    frame  repaint  browser   browser\'s picture differs');
for (const r of results) {
  const ms = (value) => value.toFixed(3).padStart(8);
  console.log(`${r.name.padEnd(32)}${ms(r.draw)} ${ms(r.copy)} ${ms(r.frame)} ${ms(r.repaint)} ${ms(r.browser)}   ` +
    `by up to ${r.differsBy} in ${(100 * r.differing).toFixed(0)} % of the pixels`);
}
console.log(`Native Draw at 638 x 470: ${nativeDraw.toFixed(3)} ms`);
