// Brisvaldomatics in a web page: the page's controls, and the parts it is
// made of put together. The meter and its frame clock are meter.js's; where
// its frames come from is a source's: the page's own sound (sound.js, fed by
// song.js or microphone.js) or a box's meter (stream.js). Opened from a box
// that serves its meter, the page shows the box's; otherwise it meters what
// it plays or hears itself, and nothing leaves the page.
'use strict';

(() => {
  const kMeterWidth = bvm.meter.size.width;
  const kMeterHeight = bvm.meter.size.height;
  const kDefaultFps = 30;
  const kChannels = 2;
  const kBenchmarkRate = 48000;
  const kFramesPerWhole = 20;
  const kFewestWhole = 3;

  const ui = {
    stage: document.getElementById('stage'),
    song: document.getElementById('song'),
    play: document.getElementById('play'),
    microphone: document.getElementById('microphone'),
    box: document.getElementById('box'),
    unavailable: document.getElementById('unavailable'),
    gain: document.getElementById('gain'),
    visibility: document.getElementById('visibility'),
    fullscreen: document.getElementById('fullscreen'),
    player: document.getElementById('player'),
  };
  const { meter, settings } = bvm;
  const say = meter.say;
  const canvas2d = meter.canvas2d;
  let hiddenByPage = false;  // hidden because the page is, to be shown again with it
  const soundWithheld = whySoundIsWithheld();

  function showMeter(still = false) {
    const shown = meter.show(still);
    if (shown) ui.visibility.textContent = 'Hide meter';
    return shown;
  }

  function hideMeter() {
    meter.hide();
    ui.visibility.textContent = 'Show meter';
  }

  // Browsers lend the audio worklet, through which the page hears a song
  // or the microphone, to a secure page alone: one of HTTPS, of the
  // computer itself or of a file. Elsewhere, as on a box's address in the
  // house, those controls say why they are not there and how to have them.
  function whySoundIsWithheld() {
    if (window.isSecureContext) return '';
    const own = `${location.protocol}//localhost${location.port ? `:${location.port}` : ''}/`;
    const where = bvm.stream.served() ? `on the box itself (${own})` : `over HTTPS, or on the computer that serves it`;
    return `Songs and the microphone need a secure page, which ${location.origin} is not: open the page ${where}, ` +
      'or open the web page from a file.';
  }

  function withholdSound() {
    for (const control of [ui.song, ui.microphone]) {
      control.disabled = true;
      control.title = soundWithheld;
    }
    ui.unavailable.textContent = soundWithheld;
    ui.unavailable.hidden = false;
  }

  function chooseSong(file) {
    if (soundWithheld) {
      say(soundWithheld);
      return;
    }
    bvm.song.load(URL.createObjectURL(file), file.name);
    bvm.song.play();
  }

  // ----- The page's controls -------------------------------------------------

  ui.song.addEventListener('change', () => {
    if (ui.song.files[0]) chooseSong(ui.song.files[0]);
  });

  ui.play.addEventListener('click', () => {
    if (bvm.song.playing()) bvm.song.pause();
    else bvm.song.play();
  });

  ui.microphone.addEventListener('click', () => {
    if (bvm.microphone.on()) {
      bvm.microphone.stop();
      bvm.sound.stopFeeding();
      say('');
    } else {
      bvm.microphone.start();
    }
  });

  // Back to the box's meter after a song or the microphone.
  ui.box.addEventListener('click', () => {
    bvm.song.pause();
    bvm.microphone.stop();
    bvm.sound.stopFeeding();
    meter.use(bvm.stream.source);
  });

  ui.gain.addEventListener('change', () => {
    const value = Number(ui.gain.value);
    if (!Number.isFinite(value) || value < -bvm.limits.kMaxGainDb || value > bvm.limits.kMaxGainDb) {
      ui.gain.value = settings.gainDb;
      return;
    }
    settings.gainDb = value;
    if (meter.shown()) meter.module()._bvm_set_gain(value);
  });

  ui.visibility.addEventListener('click', () => {
    if (meter.shown() && !meter.still()) hideMeter();
    else showMeter();
  });

  // As the player does with a visualization nobody sees: finalized while the
  // page is hidden, initialised again when it shows.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && meter.shown()) {
      hideMeter();
      hiddenByPage = true;
    } else if (!document.hidden && hiddenByPage) {
      hiddenByPage = false;
      showMeter();
    }
  });

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dropping');
    if (event.dataTransfer.files[0]) chooseSong(event.dataTransfer.files[0]);
  });

  // A browser starts sound only at the user's gesture: the first one starts it.
  for (const gesture of ['pointerdown', 'keydown']) document.addEventListener(gesture, bvm.sound.resume);

  ui.fullscreen.hidden = !document.fullscreenEnabled;
  ui.fullscreen.addEventListener('click', () => {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      ui.stage.requestFullscreen().catch((error) => say(`Full screen is not available: ${error.message}`));
    }
  });
  document.addEventListener('fullscreenchange', () => {
    ui.fullscreen.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    meter.refit();
  });

  // The page's width, the window's height, a zoom, a screen of another
  // pixel density: the canvas follows each.
  new ResizeObserver(meter.refit).observe(document.querySelector('main'));
  window.addEventListener('resize', meter.refit);
  function watchPixelRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      meter.refit();
      watchPixelRatio();
    }, { once: true });
  }
  watchPixelRatio();
  // The browser may drop a canvas's pixels, as it does for a page in the background.
  meter.canvas.addEventListener('contextrestored', meter.repaint);

  // The settings of the page's address.
  function applySettings() {
    ui.gain.value = settings.gainDb;
    if (settings.source && soundWithheld) {
      say(soundWithheld);
    } else if (settings.source === 'microphone') {
      bvm.microphone.start();
    } else if (settings.source && location.protocol === 'file:') {
      // Chromium plays such a file but lets the page measure nothing of it.
      say('Opened from a disk, this page cannot meter a song named in its address: choose the file with ' +
        '"Choose a song…", or open the page from a web server.');
    } else if (settings.source) {
      const name = decodeURIComponent(settings.source.split('/').pop());
      bvm.song.load(new URL(settings.source, location.href).href, name);
      // Browsers start sound at the user's request; some allow it at once.
      bvm.song.play();
    }
  }

  // ----- For scripts: tests and measurements --------------------------------

  // Sound rendered offline through the same worklet, for exact results:
  // each frame takes the samples of its span, frame k those from
  // floor(k * rate / fps), as the preview does. The last frame stays on the
  // canvas until the user acts.
  async function meterOffline(channels, rate) {
    meter.stopFrames();
    const length = channels[0].length;
    const context = new OfflineAudioContext(kChannels, length, rate);
    const tap = await bvm.sound.makeTap(context);
    const batches = [];
    const flushed = new Promise((resolve) => {
      tap.port.onmessage = (event) => {
        if (event.data === 'flushed') resolve();
        else batches.push(event.data);
      };
    });
    const buffer = context.createBuffer(channels.length, length, rate);
    channels.forEach((samples, channel) => buffer.copyToChannel(samples, channel));
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(tap).connect(context.destination);
    source.start();
    await context.startRendering();
    tap.port.postMessage('flush');
    await flushed;

    const sound = new Float32Array(length * kChannels);
    for (const batch of batches) {
      const room = Math.max(0, Math.min(batch.samples.length, sound.length - batch.frame * kChannels));
      sound.set(batch.samples.subarray(0, room), batch.frame * kChannels);
    }
    if (!showMeter(true)) throw new Error(`the meter cannot start: ${meter.moduleError()}`);
    const module = meter.module();
    module._bvm_sound_restart(rate);
    const frames = Math.ceil((length * settings.fps) / rate);
    for (let k = 0, start = 0; k < frames; ++k) {
      const end = Math.min(length, Math.floor(((k + 1) * rate) / settings.fps));
      const at = module._bvm_sound_buffer(end - start);
      module.HEAPF32.set(sound.subarray(start * kChannels, end * kChannels), at / Float32Array.BYTES_PER_ELEMENT);
      module._bvm_sound(end - start);
      module._bvm_sound_heard(0, end, 0);
      meter.drawDue(0, 0);
      start = end;
    }
    return { frames, width: meter.canvas.width, height: meter.canvas.height };
  }

  // The lowest and highest segment lit on a face (0 the left, 1 the right),
  // read off the canvas; 0 and 0 when none is.
  function litSegments(face) {
    const kSegments = 40;
    const kLit = 300;  // red, green and blue together: lit centres are brighter, unlit ones darker
    const { width, height } = meter.canvas;
    const pixels = canvas2d.getImageData(0, 0, width, height).data;
    let low = 0;
    let high = 0;
    for (let n = 1; n <= kSegments; ++n) {
      const at = 4 * (meter.module()._bvm_segment_y(face, n) * width + meter.module()._bvm_segment_x(n));
      if (pixels[at] + pixels[at + 1] + pixels[at + 2] > kLit) {
        if (!low) low = n;
        high = n;
      }
    }
    return [low, high];
  }

  // Where the meter lies on the canvas, and its factor.
  function placement() {
    const module = meter.module();
    const at = module._bvm_meter_rect() / Int32Array.BYTES_PER_ELEMENT;
    return {
      canvas: [meter.canvas.width, meter.canvas.height],
      meter: Array.from(module.HEAP32.subarray(at, at + 4)),
      factor: module._bvm_meter_factor(),
    };
  }

  // What a frame costs on a canvas of this size, in milliseconds, with the
  // meter moving all the time: drawing it and scaling what changed (draw),
  // putting that on the canvas (copy), both (frame); all of the canvas after
  // a reset (repaint); and instead the browser's own high-quality scaling of
  // the whole meter, as a page that let the browser scale would need every
  // frame (browser), with how far its picture lies from ours. The canvas
  // is drawn at the end of every step, as the browser shows it. The
  // browser's clock is coarse, so each is timed over many frames.
  function measureFrames(width, height, count) {
    meter.stopFrames();
    const module = meter.module();
    const resize = (size) => {
      module._bvm_resize(size.width, size.height);
      meter.setCanvas({ ratio: 1, ...size });
      meter.put(module._bvm_repaint());
    };
    const rendered = () => canvas2d.getImageData(0, 0, 1, 1);
    const time = (step, times = count) => {
      const start = performance.now();
      for (let i = 0; i < times; ++i) step();
      return (performance.now() - start) / times;
    };
    // Whole canvases take far longer than frames: fewer of them.
    const wholeCount = Math.max(kFewestWhole, Math.round(count / kFramesPerWhole));

    // The meter's frame at its own size, then as the browser and as we scale it.
    resize({ width: kMeterWidth, height: kMeterHeight });
    const own = canvas2d.getImageData(0, 0, kMeterWidth, kMeterHeight);
    resize({ width, height });
    const { meter: [left, top, meterWidth, meterHeight] } = placement();
    const ours = canvas2d.getImageData(left, top, meterWidth, meterHeight).data;
    const small = document.createElement('canvas');
    small.width = kMeterWidth;
    small.height = kMeterHeight;
    const small2d = small.getContext('2d', { alpha: false });
    const browserScaling = () => {
      small2d.putImageData(own, 0, 0);
      canvas2d.save();
      canvas2d.imageSmoothingQuality = 'high';
      canvas2d.drawImage(small, left, top, meterWidth, meterHeight);
      canvas2d.restore();
      rendered();
    };
    browserScaling();
    const theirs = canvas2d.getImageData(left, top, meterWidth, meterHeight).data;
    let differsBy = 0;
    let differing = 0;
    for (let i = 0; i < ours.length; i += 4) {
      const most = Math.max(...[0, 1, 2].map((c) => Math.abs(ours[i + c] - theirs[i + c])));
      differsBy = Math.max(differsBy, most);
      if (most > 0) ++differing;
    }

    // Two slow sweeps with a beat between them, as the native benchmark's:
    // one sample a frame, heard as it is handed over.
    let n = 0;
    module._bvm_sound_restart(kBenchmarkRate);
    const moving = () => {
      const t = n++ / kDefaultFps;
      const at = module._bvm_sound_buffer(1);
      module.HEAPF32.set([1.3 * (1 + Math.sin(t * 1.7)), 1.3 * (1 + Math.sin(t * 2.3 + 1))],
        at / Float32Array.BYTES_PER_ELEMENT);
      module._bvm_sound(1);
      module._bvm_sound_heard(0, n, 0);
    };
    const draw = time(() => {
      moving();
      module._bvm_frame(0, 0);
    });
    const frame = time(() => {
      moving();
      meter.put(module._bvm_frame(0, 0));
      rendered();
    });
    const repaintAll = time(() => {
      meter.put(module._bvm_repaint());
      rendered();
    }, wholeCount);
    const browser = time(browserScaling, wholeCount);

    resize(meter.canvasSize());
    meter.source().shown();
    meter.wake();
    return {
      draw, copy: frame - draw, frame, repaint: repaintAll, browser, differsBy, differing: differing / (ours.length / 4),
    };
  }

  let ready;
  window.brisvaldomatics = {
    ready: new Promise((resolve) => {
      ready = resolve;
    }),
    meterOffline,
    litSegments,
    measureFrames,
    placement,
    fullScreen: () => document.fullscreenElement === ui.stage,
    showMeter: () => showMeter(),
    hideMeter,
    heapInUse: () => meter.module()._bvm_heap_in_use(),
    framesDrawn: () => meter.framesDrawn(),
    stream: () => bvm.stream.state(),
  };

  // A page its box serves shows the box's meter; any other meters its own sound.
  if (soundWithheld) withholdSound();
  Promise.all([createMeterModule(), bvm.stream.find()])
    .then(([module, box]) => {
      meter.start(module, box ? bvm.stream.source : bvm.sound.source);
      if (!box) applySettings();
      ready();
    })
    .catch((error) => say(`The meter cannot start: ${error.message}`));
})();
