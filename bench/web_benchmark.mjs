// What one meter frame costs in the page, in headless Chromium: the plug-in's
// Draw in WebAssembly (with the swap into the canvas's order) and the copy to
// the canvas, beside the native build's Draw measured on the same machine.
//
//   node bench/web_benchmark.mjs     (after scripts/test.sh, or building the linux and web presets)
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const top = join(dirname(fileURLToPath(import.meta.url)), '..');
process.env.BVM_PAGE_DIR ??= join(top, 'build/web/page');
const { launch, openPage, pageFileUrl } = await import('../tests/web/support.mjs');

const kSizes = [[638, 470], [1920, 1080]];
const kFrames = 2000;
const kRounds = 5;

function median(values) {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
}

const browser = await launch();
const page = await openPage(browser, pageFileUrl());
const web = {};
for (const [width, height] of kSizes) {
  const rounds = [];
  for (let i = 0; i < kRounds; ++i) {
    rounds.push(await page.evaluate(([w, h, n]) => window.brisvaldomatics.measureFrames(w, h, n), [width, height, kFrames]));
  }
  web[width] = { draw: median(rounds.map((r) => r.draw)), frame: median(rounds.map((r) => r.frame)) };
}
await browser.close();

const native = spawnSync(join(top, 'build/linux/bench/frame_benchmark'),
  ['--benchmark_filter=BM_PluginDraw/(638/470|1920/1080)$', '--benchmark_format=json', '--benchmark_repetitions=5',
    '--benchmark_report_aggregates_only=true'], { encoding: 'utf8' });
if (native.status !== 0) throw new Error(`the native benchmark failed: ${native.stderr}`);
const nativeDraw = {};
for (const run of JSON.parse(native.stdout).benchmarks) {
  if (run.aggregate_name === 'median') nativeDraw[run.run_name.split('/')[1]] = run.real_time / 1000;  // µs to ms
}

console.log('Milliseconds a frame      web Draw   web frame   native Draw   web frame / native Draw');
for (const [width, height] of kSizes) {
  const { draw, frame } = web[width];
  const base = nativeDraw[width];
  console.log(`${`${width} x ${height}`.padEnd(24)} ${draw.toFixed(3).padStart(9)} ${frame.toFixed(3).padStart(11)}` +
    ` ${base.toFixed(3).padStart(13)} ${(frame / base).toFixed(2).padStart(14)}`);
}
