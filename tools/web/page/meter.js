// Brisvaldomatics in a web page: the meter and its frame clock. The plug-in,
// built to WebAssembly, draws the meter; each frame the module scales what
// changed into the canvas's pixels, and this puts them on the canvas. Where
// the frames come from is a source of the page's (sound.js for a song or the
// microphone, stream.js for a box's meter), each a script of its own that
// tells the meter when its next frame is due.
//
// The page's scripts are plain scripts, loaded in order, so that the page
// opens from a disk as from a server; each adds its part to `bvm`.
'use strict';

const bvm = {};

(() => {
  const kMeterWidth = 638;
  const kMeterHeight = 470;
  const kDefaultGainDb = 6;  // as the other hosts: loud passages of mastered music reach the peak-hold display
  const kMaxGainDb = 60;
  const kDefaultFps = 30;
  const kMaxFps = 240;
  // Where the page is too low for the meter at its whole width and the
  // controls below it, the meter shrinks to leave them in view, down to
  // this share of that height.
  const kSmallestShare = 0.5;

  const ui = {
    stage: document.getElementById('stage'),
    canvas: document.getElementById('meter'),
    status: document.getElementById('status'),
  };
  const canvas2d = ui.canvas.getContext('2d', { alpha: false });

  // The page's address may choose: ?source=microphone or ?source=FILE (beside
  // the page), &gain=DB, &fps=N.
  function readSettings(query) {
    const parameters = new URLSearchParams(query);
    const number = (name, fallback, low, high) => {
      const value = Number(parameters.get(name));
      return parameters.has(name) && Number.isFinite(value) && value >= low && value <= high ? value : fallback;
    };
    return {
      source: parameters.get('source') || '',
      gainDb: number('gain', kDefaultGainDb, -kMaxGainDb, kMaxGainDb),
      fps: Math.round(number('fps', kDefaultFps, 1, kMaxFps)),
    };
  }

  const meter = {
    module: null,
    shown: false,   // initialised and drawn
    still: false,   // a frame made offline stays on the canvas until the user acts
    image: null,    // the module's canvas pixels, red, green, blue, alpha
    source: null,   // where the frames come from
    timer: null,
    framesDrawn: 0,
  };

  function say(text) {
    ui.status.textContent = text;
  }

  function moduleError() {
    return meter.module.UTF8ToString(meter.module._bvm_error());
  }

  // ----- The canvas ----------------------------------------------------------

  // The canvas's size in the screen's own pixels, so that the meter is
  // sharp at any pixel ratio: the page's whole width, and as high as the
  // meter at that width unless that pushes the controls out of view; in
  // full screen, the whole screen. The module fits the meter in it,
  // centred on black.
  function canvasSize() {
    const ratio = window.devicePixelRatio || 1;
    const stage = ui.stage.getBoundingClientRect();
    const width = Math.max(1, Math.floor(stage.width * ratio));
    if (document.fullscreenElement === ui.stage) {
      return { width, height: Math.max(1, Math.floor(stage.height * ratio)), ratio };
    }
    // Rounded up, so that the width decides the meter's size.
    const whole = Math.ceil((width * kMeterHeight) / kMeterWidth);
    const above = stage.top + window.scrollY;
    const below = ui.status.getBoundingClientRect().bottom - stage.bottom;
    const room = Math.floor((window.innerHeight - above - below) * ratio);
    return { width, height: Math.max(1, Math.min(whole, Math.max(room, Math.ceil(whole * kSmallestShare)))), ratio };
  }

  // Gives the canvas its pixels and its place on the page; true if that
  // reset it, which clears it.
  function setCanvas({ width, height, ratio }) {
    ui.canvas.style.width = `${width / ratio}px`;
    ui.canvas.style.height = `${height / ratio}px`;
    if (ui.canvas.width === width && ui.canvas.height === height) return false;
    ui.canvas.width = width;
    ui.canvas.height = height;
    meter.image = null;
    return true;
  }

  // Puts the parts of the canvas that the module wrote on it: each is
  // copied once, straight from the module's memory.
  function put(changed) {
    const { width, height } = ui.canvas;
    const module = meter.module;
    const at = module._bvm_pixels();
    if (!meter.image || meter.image.data.buffer !== module.HEAPU8.buffer || meter.image.data.byteOffset !== at) {
      meter.image = new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, at, width * height * 4), width, height);
    }
    const parts = module._bvm_changed() / Int32Array.BYTES_PER_ELEMENT;
    for (let i = 0; i < changed; ++i) {
      const [left, top, partWidth, partHeight] = module.HEAP32.subarray(parts + 4 * i, parts + 4 * i + 4);
      canvas2d.putImageData(meter.image, 0, 0, left, top, partWidth, partHeight);
    }
  }

  // Whatever reset the canvas (a new size, the browser dropping its
  // pixels), the module paints all of it again from the frame last drawn.
  function repaint() {
    if (meter.shown) put(meter.module._bvm_repaint());
  }

  // Another size of the page, of the screen or of its pixels: the canvas
  // follows. Where the module cannot make a canvas of the new size, the
  // meter goes on on the canvas it has.
  function refit() {
    if (!meter.shown) return;
    const size = canvasSize();
    const resized = size.width !== ui.canvas.width || size.height !== ui.canvas.height;
    if (resized && !meter.module._bvm_resize(size.width, size.height)) {
      say(`The meter cannot be resized: ${moduleError()}`);
      return;
    }
    if (setCanvas(size)) repaint();
  }

  // ----- The meter and its frames ---------------------------------------------

  // Initializes the meter afresh, as just shown; false if it cannot.
  function renew() {
    const size = canvasSize();
    setCanvas(size);
    if (!meter.module._bvm_show(size.width, size.height, settings.gainDb, settings.fps, performance.now())) {
      say(`The meter cannot start: ${moduleError()}`);
      return false;
    }
    return true;
  }

  // Initializes the meter afresh; its frames run on the frame clock unless
  // it is to show a frame made offline.
  function show(still = false) {
    stopFrames();
    ui.canvas.hidden = false;
    if (!renew()) return false;
    meter.shown = true;
    meter.still = still;
    if (!still) {
      meter.source.shown();
      frame();
    }
    return true;
  }

  // Finalizes the meter: the plug-in releases its canvas and its surfaces.
  function hide() {
    stopFrames();
    if (meter.shown) {
      meter.module._bvm_hide();
      meter.source.hidden();
    }
    meter.shown = false;
    ui.canvas.hidden = true;
  }

  // Where the frames come from from now on. A source is an object with
  // start() and stop(), frames(now), which draws the frames due by `now`
  // and returns when the next one is due (Infinity: not before the source
  // wakes the meter), and shown() and hidden(), which follow the meter.
  function use(source) {
    if (meter.still) show();
    if (source === meter.source) return;
    if (meter.source) meter.source.stop();
    meter.source = source;
    source.start();
    wake();
  }

  // The frame clock: the source says when the next frame is due, whatever
  // the display's refresh.
  function frame() {
    meter.timer = null;
    if (!meter.shown || meter.still) return;
    const now = performance.now();
    const next = meter.source.frames(now);
    if (next !== Infinity) meter.timer = setTimeout(frame, Math.max(0, next - performance.now()));
  }

  function stopFrames() {
    if (meter.timer !== null) clearTimeout(meter.timer);
    meter.timer = null;
  }

  // The source has frames due sooner than it said.
  function wake() {
    stopFrames();
    frame();
  }

  function counted(changed) {
    if (changed < 0) return false;
    put(changed);
    ++meter.framesDrawn;
    return true;
  }

  bvm.settings = readSettings(location.search);
  const settings = bvm.settings;
  bvm.limits = { kMaxGainDb };
  bvm.meter = {
    size: { width: kMeterWidth, height: kMeterHeight },
    canvas: ui.canvas,
    canvas2d,
    say,
    // What the status line says now.
    saying: () => ui.status.textContent,
    moduleError,
    canvasSize,
    setCanvas,
    put,
    repaint,
    refit,
    renew,
    show,
    hide,
    use,
    wake,
    stopFrames,
    module: () => meter.module,
    source: () => meter.source,
    shown: () => meter.shown,
    still: () => meter.still,
    framesDrawn: () => meter.framesDrawn,
    // Starts the meter of `module` with frames from `source`.
    start(module, source) {
      meter.module = module;
      meter.source = source;
      show();
      source.start();
    },
    // The frame due at `now` on the module's own clock (at once when
    // `whenDue` is 0), from the sound handed over; false if none was due.
    drawDue: (now, whenDue) => counted(meter.module._bvm_frame(now, whenDue)),
    // A frame with these peaks as they are, off the module's clock.
    drawPeaks: (left, right) => counted(meter.module._bvm_draw_peaks(left, right)),
    // Brings the meter, just shown, into another meter's beat and to its
    // levels (a box that sends none is taken as at rest); false if it cannot.
    prime({ attack, decay, peakDecay, bar = [0, 0], peakHold = [0, 0] }) {
      const changed = meter.module._bvm_prime(attack, decay, ...peakDecay, ...bar, ...peakHold);
      if (changed < 0) return false;
      put(changed);
      return true;
    },
  };
})();
