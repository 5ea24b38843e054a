#!/usr/bin/env bash
# Takes docs/web.png, the picture of the web page in the README: the page in
# headless Chromium, opened from the disk, showing a tone of -3 dBFS on the
# left and -10 dBFS on the right, rendered through the page's own worklet.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

require_packages "${NATIVE_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
web_test_packages
cmake --preset web
cmake --build --preset web --target brisvaldomatics-page

cd tests/web
BVM_PAGE_DIR="$PWD/../../build/web/page" node --input-type=module -e '
import { launch, openPage, pageFileUrl, sine } from "./support.mjs";
const browser = await launch();
const page = await openPage(browser, pageFileUrl());
const rate = 48000;
const levels = [-3, -10].map((db) => Array.from(sine(rate, 2, 10 ** (db / 20))));
await page.evaluate(([left, right, rate]) =>
  window.brisvaldomatics.meterOffline([new Float32Array(left), new Float32Array(right)], rate), [...levels, rate]);
await page.screenshot({ path: "../../docs/web.png", fullPage: true });
await browser.close();
'
echo "web-screenshot.sh: docs/web.png"
