// Brisvaldomatics in a web page: the plug-in, built to WebAssembly, draws the
// meter on the page's canvas on a steady frame clock, from a song the user
// picks or drops on the page or from the microphone. An audio worklet hands
// every sample over to the module, which meters each when it is heard.
// Nothing leaves the page.
'use strict';

(() => {
  const kMeterWidth = 638;
  const kMeterHeight = 470;
  const kDefaultGainDb = 6;  // as the other hosts: loud passages of mastered music reach the peak-hold display
  const kMaxGainDb = 60;
  const kDefaultFps = 30;
  const kMaxFps = 240;
  const kChannels = 2;
  const kBatchFrames = 512;  // samples per channel the worklet hands over at once: about 11 ms
  const kTapName = 'brisvaldomatics-tap';
  // Where the page is too low for the meter at its whole width and the
  // controls below it, the meter shrinks to leave them in view, down to
  // this share of that height.
  const kSmallestShare = 0.5;
  const kBenchmarkRate = 48000;
  const kFramesPerWhole = 20;
  const kFewestWhole = 3;

  const ui = {
    stage: document.getElementById('stage'),
    canvas: document.getElementById('meter'),
    song: document.getElementById('song'),
    play: document.getElementById('play'),
    microphone: document.getElementById('microphone'),
    gain: document.getElementById('gain'),
    visibility: document.getElementById('visibility'),
    fullscreen: document.getElementById('fullscreen'),
    status: document.getElementById('status'),
    player: document.getElementById('player'),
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

  const settings = readSettings(location.search);
  const page = {
    module: null,
    shown: false,       // the meter is initialised and drawn
    hiddenByPage: false,  // hidden because the page is, to be shown again with it
    still: false,       // a frame made offline stays on the canvas until the user acts
    image: null,        // the module's canvas pixels, red, green, blue, alpha
    context: null,      // the AudioContext, made at the user's first request for sound
    tap: null,
    silent: null,       // where the microphone's sound goes: nowhere audible
    songSource: null,
    microphone: null,   // the stream and its source node while metered
    source: 'none',     // 'song' or 'microphone'
    songName: '',
    streamStart: null,  // the context's sample at which the module's stream began
    pushed: 0,          // samples per channel handed to the module since then
    timer: null,
    framesDrawn: 0,
  };

  function say(text) {
    ui.status.textContent = text;
  }

  // ----- The worklet -------------------------------------------------------

  // Runs in the audio thread: passes the sound on unchanged and hands every
  // sample over, stereo and interleaved, with the context's sample it began at.
  function tapWorklet(name) {
    class Tap extends AudioWorkletProcessor {
      constructor(options) {
        super();
        this.batchFrames = options.processorOptions.batchFrames;
        this.batch = new Float32Array(this.batchFrames * 2);
        this.filled = 0;
        this.start = 0;
        this.port.onmessage = (event) => {
          if (event.data !== 'flush') return;
          this.handOver();
          this.port.postMessage('flushed');
        };
      }

      process(inputs, outputs) {
        const input = inputs[0];
        const output = outputs[0];
        const frames = output[0].length;
        for (let c = 0; c < output.length; ++c) {
          if (input[c]) output[c].set(input[c]);
        }
        if (this.filled === 0) this.start = currentFrame;
        const left = input[0];
        const right = input[1] || input[0];
        for (let i = 0, at = 2 * this.filled; i < frames; ++i, at += 2) {
          this.batch[at] = left ? left[i] : 0;
          this.batch[at + 1] = right ? right[i] : 0;
        }
        this.filled += frames;
        if (this.filled + frames > this.batchFrames) this.handOver();
        return true;
      }

      handOver() {
        if (this.filled === 0) return;
        const samples = this.batch.slice(0, 2 * this.filled);
        this.port.postMessage({ frame: this.start, samples }, [samples.buffer]);
        this.filled = 0;
      }
    }
    registerProcessor(name, Tap);
  }

  // From the page itself, so that it loads from a disk as from a server: a
  // page opened from a file may load a worklet from a data address alone.
  const workletUrl = `data:text/javascript;charset=utf-8,${encodeURIComponent(`(${tapWorklet})(${JSON.stringify(kTapName)});`)}`;

  async function makeTap(context) {
    await context.audioWorklet.addModule(workletUrl);
    return new AudioWorkletNode(context, kTapName, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [kChannels],
      // A mono source shows on both faces, one of more channels as the
      // browser's standard stereo downmix.
      channelCount: kChannels,
      channelCountMode: 'explicit',
      channelInterpretation: 'speakers',
      processorOptions: { batchFrames: kBatchFrames },
    });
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
    page.image = null;
    return true;
  }

  // Puts the parts of the canvas that the module wrote on it: each is
  // copied once, straight from the module's memory.
  function put(changed) {
    const { width, height } = ui.canvas;
    const module = page.module;
    const at = module._bvm_pixels();
    if (!page.image || page.image.data.buffer !== module.HEAPU8.buffer || page.image.data.byteOffset !== at) {
      page.image = new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, at, width * height * 4), width, height);
    }
    const parts = module._bvm_changed() / Int32Array.BYTES_PER_ELEMENT;
    for (let i = 0; i < changed; ++i) {
      const [left, top, partWidth, partHeight] = module.HEAP32.subarray(parts + 4 * i, parts + 4 * i + 4);
      canvas2d.putImageData(page.image, 0, 0, left, top, partWidth, partHeight);
    }
  }

  // Whatever reset the canvas (a new size, the browser dropping its
  // pixels), the module paints all of it again from the frame last drawn.
  function repaint() {
    if (page.shown) put(page.module._bvm_repaint());
  }

  // Another size of the page, of the screen or of its pixels: the canvas
  // follows. Where the module cannot make a canvas of the new size, the
  // meter goes on on the canvas it has.
  function refit() {
    if (!page.shown) return;
    const size = canvasSize();
    const resized = size.width !== ui.canvas.width || size.height !== ui.canvas.height;
    if (resized && !page.module._bvm_resize(size.width, size.height)) {
      say(`The meter cannot be resized: ${moduleError()}`);
      return;
    }
    if (setCanvas(size)) repaint();
  }

  function moduleError() {
    return page.module.UTF8ToString(page.module._bvm_error());
  }

  // ----- The meter -----------------------------------------------------------

  // Initializes the meter; its frames run on the frame clock unless it is
  // to show a frame made offline.
  function showMeter(still = false) {
    stopFrames();
    ui.canvas.hidden = false;
    const size = canvasSize();
    setCanvas(size);
    if (!page.module._bvm_show(size.width, size.height, settings.gainDb, settings.fps, performance.now())) {
      say(`The meter cannot start: ${moduleError()}`);
      return false;
    }
    page.shown = true;
    page.still = still;
    page.streamStart = null;
    ui.visibility.textContent = 'Hide meter';
    if (!still) frame();
    return true;
  }

  // Finalizes the meter: the plug-in releases its canvas and its surfaces.
  function hideMeter() {
    stopFrames();
    if (page.shown) page.module._bvm_hide();
    page.shown = false;
    ui.canvas.hidden = true;
    ui.visibility.textContent = 'Show meter';
  }

  function resumeLive() {
    if (page.still) showMeter();
  }

  function startFrames() {
    stopFrames();
    frame();
  }

  // Draws the frame due at `now` (at once when `whenDue` is 0) and puts
  // what changed on the canvas.
  function drawFrame(now, whenDue) {
    const changed = page.module._bvm_frame(now, whenDue);
    if (changed < 0) return;
    put(changed);
    ++page.framesDrawn;
  }

  // Which sample of a song the output plays now. The microphone's samples
  // are heard as they arrive.
  function tellHeard() {
    if (page.source !== 'song' || page.streamStart === null) return;
    const stamp = page.context.getOutputTimestamp();
    const position = stamp.contextTime * page.context.sampleRate - page.streamStart;
    page.module._bvm_sound_heard(stamp.performanceTime, position, page.context.state === 'running' ? 1 : 0);
  }

  // The frame clock: the module says when the next frame is due, whatever
  // the display's refresh and whether sound arrives or not.
  function frame() {
    page.timer = null;
    if (!page.shown || page.still) return;
    tellHeard();
    drawFrame(performance.now(), 1);
    page.timer = setTimeout(frame, Math.max(0, page.module._bvm_next_frame() - performance.now()));
  }

  function stopFrames() {
    if (page.timer !== null) clearTimeout(page.timer);
    page.timer = null;
  }

  // Samples from the worklet, in the order of the context's samples.
  function handOver(frameAt, samples) {
    if (!page.shown || page.still) return;
    const module = page.module;
    if (page.streamStart === null || frameAt - page.streamStart !== page.pushed) {
      page.streamStart = frameAt;
      page.pushed = 0;
      module._bvm_sound_restart(page.context.sampleRate);
    }
    const frames = samples.length / kChannels;
    const at = module._bvm_sound_buffer(frames);
    module.HEAPF32.set(samples, at / Float32Array.BYTES_PER_ELEMENT);
    module._bvm_sound(frames);
    page.pushed += frames;
    if (page.source === 'microphone') module._bvm_sound_heard(performance.now(), page.pushed, 0);
  }

  // ----- Sound ---------------------------------------------------------------

  // Made at the user's first request for sound, as browsers want.
  async function audioContext() {
    if (!page.context) {
      const context = new AudioContext({ latencyHint: 'interactive' });
      page.tap = await makeTap(context);
      page.tap.port.onmessage = (event) => handOver(event.data.frame, event.data.samples);
      page.silent = context.createGain();
      page.silent.gain.value = 0;
      page.silent.connect(context.destination);
      page.context = context;
    }
    // Without the user's gesture the browser keeps it suspended; the next
    // click or key on the page starts it.
    if (page.context.state !== 'running') page.context.resume().catch(() => {});
    return page.context;
  }

  function useSource(source) {
    resumeLive();
    page.source = source;
    page.streamStart = null;
    page.tap.disconnect();
    page.tap.connect(source === 'song' ? page.context.destination : page.silent);
  }

  function stopMicrophone() {
    if (!page.microphone) return;
    page.microphone.node.disconnect();
    for (const track of page.microphone.stream.getTracks()) track.stop();
    page.microphone = null;
    ui.microphone.textContent = 'Microphone';
  }

  function describeMediaError(error) {
    switch (error && error.code) {
      case MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED:
        return 'it is not in a format this browser plays';
      case MediaError.MEDIA_ERR_DECODE:
        return 'it is damaged';
      case MediaError.MEDIA_ERR_NETWORK:
        return 'it could not be read';
      default:
        return 'it could not be played';
    }
  }

  // A song from a file the user chose or dropped, or from the page's address.
  function loadSong(url, name) {
    ui.player.pause();
    ui.player.src = url;
    page.songName = name;
    ui.play.disabled = false;
    ui.play.textContent = 'Play';
  }

  async function playSong() {
    const context = await audioContext();
    stopMicrophone();
    if (!page.songSource) {
      page.songSource = context.createMediaElementSource(ui.player);
      page.songSource.connect(page.tap);
    }
    useSource('song');
    try {
      await ui.player.play();
    } catch (error) {
      // An unplayable file says so through the element's error event.
      if (error.name === 'NotAllowedError') say(`Press Play to hear ${page.songName}.`);
      else if (!ui.player.error) say(`${page.songName} cannot be played: ${error.message}`);
    }
  }

  async function useMicrophone() {
    const context = await audioContext();
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
      });
    } catch (error) {
      say(error.name === 'NotAllowedError'
        ? 'The microphone was refused. Allow it for this page in the browser to meter it.'
        : `No microphone to meter: ${error.message}`);
      return;
    }
    ui.player.pause();
    stopMicrophone();
    const node = context.createMediaStreamSource(stream);
    node.connect(page.tap);
    page.microphone = { stream, node };
    useSource('microphone');
    ui.microphone.textContent = 'Stop microphone';
    say('Metering the microphone.');
  }

  // ----- The page's controls -------------------------------------------------

  ui.song.addEventListener('change', () => {
    const file = ui.song.files[0];
    if (!file) return;
    loadSong(URL.createObjectURL(file), file.name);
    playSong();
  });

  ui.play.addEventListener('click', () => {
    if (page.source === 'song' && !ui.player.paused) {
      ui.player.pause();
    } else {
      playSong();
    }
  });

  ui.microphone.addEventListener('click', () => {
    if (page.microphone) {
      stopMicrophone();
      page.source = 'none';
      say('');
    } else {
      useMicrophone();
    }
  });

  ui.gain.addEventListener('change', () => {
    const value = Number(ui.gain.value);
    if (!Number.isFinite(value) || value < -kMaxGainDb || value > kMaxGainDb) {
      ui.gain.value = settings.gainDb;
      return;
    }
    settings.gainDb = value;
    if (page.shown) page.module._bvm_set_gain(value);
  });

  ui.visibility.addEventListener('click', () => {
    if (page.shown && !page.still) {
      hideMeter();
    } else {
      showMeter();
    }
  });

  ui.player.addEventListener('play', () => {
    ui.play.textContent = 'Pause';
    say(`Playing ${page.songName}.`);
  });
  ui.player.addEventListener('pause', () => {
    ui.play.textContent = 'Play';
  });
  ui.player.addEventListener('ended', () => say(`${page.songName} has ended.`));
  ui.player.addEventListener('error', () => {
    ui.play.disabled = true;
    say(`${page.songName} cannot be played: ${describeMediaError(ui.player.error)}. The meter goes on.`);
  });

  // As the player does with a visualization nobody sees: finalized while the
  // page is hidden, initialised again when it shows.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && page.shown) {
      hideMeter();
      page.hiddenByPage = true;
    } else if (!document.hidden && page.hiddenByPage) {
      page.hiddenByPage = false;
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
    const file = event.dataTransfer.files[0];
    if (!file) return;
    loadSong(URL.createObjectURL(file), file.name);
    playSong();
  });

  // A browser starts sound only at the user's gesture: the first one starts it.
  for (const gesture of ['pointerdown', 'keydown']) {
    document.addEventListener(gesture, () => {
      if (page.context && page.context.state !== 'running') page.context.resume().catch(() => {});
    });
  }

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
    refit();
  });

  // The page's width, the window's height, a zoom, a screen of another
  // pixel density: the canvas follows each.
  new ResizeObserver(refit).observe(document.querySelector('main'));
  window.addEventListener('resize', refit);
  function watchPixelRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      refit();
      watchPixelRatio();
    }, { once: true });
  }
  watchPixelRatio();
  // The browser may drop a canvas's pixels, as it does for a page in the background.
  ui.canvas.addEventListener('contextrestored', repaint);

  // The settings of the page's address.
  function applySettings() {
    ui.gain.value = settings.gainDb;
    if (settings.source === 'microphone') {
      useMicrophone();
    } else if (settings.source && location.protocol === 'file:') {
      // Chromium plays such a file but lets the page measure nothing of it.
      say('Opened from a disk, this page cannot meter a song named in its address: choose the file with ' +
        '"Choose a song…", or open the page from a web server.');
    } else if (settings.source) {
      const name = decodeURIComponent(settings.source.split('/').pop());
      loadSong(new URL(settings.source, location.href).href, name);
      // Browsers start sound at the user's request; some allow it at once.
      playSong();
    }
  }

  // ----- For scripts: tests and measurements --------------------------------

  // Sound rendered offline through the same worklet, for exact results:
  // each frame takes the samples of its span, frame k those from
  // floor(k * rate / fps), as the preview does. The last frame stays on the
  // canvas until the user acts.
  async function meterOffline(channels, rate) {
    stopFrames();
    const length = channels[0].length;
    const context = new OfflineAudioContext(kChannels, length, rate);
    const tap = await makeTap(context);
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
    if (!showMeter(true)) throw new Error(`the meter cannot start: ${moduleError()}`);
    const module = page.module;
    module._bvm_sound_restart(rate);
    const frames = Math.ceil((length * settings.fps) / rate);
    for (let k = 0, start = 0; k < frames; ++k) {
      const end = Math.min(length, Math.floor(((k + 1) * rate) / settings.fps));
      const at = module._bvm_sound_buffer(end - start);
      module.HEAPF32.set(sound.subarray(start * kChannels, end * kChannels), at / Float32Array.BYTES_PER_ELEMENT);
      module._bvm_sound(end - start);
      module._bvm_sound_heard(0, end, 0);
      drawFrame(0, 0);
      start = end;
    }
    return { frames, width: ui.canvas.width, height: ui.canvas.height };
  }

  // The lowest and highest segment lit on a face (0 the left, 1 the right),
  // read off the canvas; 0 and 0 when none is.
  function litSegments(face) {
    const kSegments = 40;
    const kLit = 300;  // red, green and blue together: lit centres are brighter, unlit ones darker
    const { width, height } = ui.canvas;
    const pixels = canvas2d.getImageData(0, 0, width, height).data;
    let low = 0;
    let high = 0;
    for (let n = 1; n <= kSegments; ++n) {
      const at = 4 * (page.module._bvm_segment_y(face, n) * width + page.module._bvm_segment_x(n));
      if (pixels[at] + pixels[at + 1] + pixels[at + 2] > kLit) {
        if (!low) low = n;
        high = n;
      }
    }
    return [low, high];
  }

  // Where the meter lies on the canvas, and its factor.
  function placement() {
    const module = page.module;
    const at = module._bvm_meter_rect() / Int32Array.BYTES_PER_ELEMENT;
    return {
      canvas: [ui.canvas.width, ui.canvas.height],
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
    stopFrames();
    const module = page.module;
    const resize = (size) => {
      module._bvm_resize(size.width, size.height);
      setCanvas({ ratio: 1, ...size });
      put(module._bvm_repaint());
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
      put(module._bvm_frame(0, 0));
      rendered();
    });
    const repaintAll = time(() => {
      put(module._bvm_repaint());
      rendered();
    }, wholeCount);
    const browser = time(browserScaling, wholeCount);

    resize(canvasSize());
    page.streamStart = null;
    startFrames();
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
    heapInUse: () => page.module._bvm_heap_in_use(),
    framesDrawn: () => page.framesDrawn,
  };

  createMeterModule()
    .then((module) => {
      page.module = module;
      showMeter();
      applySettings();
      ready();
    })
    .catch((error) => say(`The meter cannot start: ${error.message}`));
})();
