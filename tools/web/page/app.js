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

  const ui = {
    stage: document.getElementById('stage'),
    canvas: document.getElementById('meter'),
    song: document.getElementById('song'),
    play: document.getElementById('play'),
    microphone: document.getElementById('microphone'),
    gain: document.getElementById('gain'),
    visibility: document.getElementById('visibility'),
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
    image: null,        // the module's pixels as the canvas takes them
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

  // ----- The meter -----------------------------------------------------------

  // The area: the meter's own size, or narrower where the page is (the
  // meter is then cut at its right, as in the player). One meter pixel is a
  // whole number of screen pixels, so that it stays sharp.
  function area() {
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.max(1, Math.floor(ratio));
    const fits = Math.floor((ui.stage.clientWidth * ratio) / scale);
    return { width: Math.max(1, Math.min(kMeterWidth, fits)), height: kMeterHeight, scale: scale / ratio };
  }

  function fitCanvas({ width, height, scale }) {
    ui.canvas.width = width;
    ui.canvas.height = height;
    ui.canvas.style.width = `${width * scale}px`;
    ui.canvas.style.height = `${height * scale}px`;
    page.image = null;
  }

  function moduleError() {
    return page.module.UTF8ToString(page.module._bvm_error());
  }

  // Initializes the meter; its frames run on the frame clock unless it is
  // to show a frame made offline.
  function showMeter(still = false) {
    stopFrames();
    const size = area();
    fitCanvas(size);
    if (!page.module._bvm_show(size.width, size.height, settings.gainDb, settings.fps, performance.now())) {
      say(`The meter cannot start: ${moduleError()}`);
      return false;
    }
    page.shown = true;
    page.still = still;
    page.streamStart = null;
    ui.canvas.hidden = false;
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

  // Puts the parts of the frame that changed on the canvas: each is copied
  // once, straight from the module's memory.
  function paint(changed) {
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
    const changed = page.module._bvm_frame(performance.now(), 1);
    if (changed) paint(changed);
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

  // A narrower page, or another pixel density: a new area for the meter.
  function refit() {
    if (!page.shown) return;
    const size = area();
    const resized = size.width !== ui.canvas.width;
    fitCanvas(size);
    if (resized && !page.module._bvm_resize(size.width, size.height)) {
      say(`The meter cannot be resized: ${moduleError()}`);
    }
  }
  new ResizeObserver(refit).observe(ui.stage);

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
      paint(module._bvm_frame(0, 0));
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

  // What a frame costs at this size: drawing it, with the swap into the
  // canvas's order, and putting it on the canvas; milliseconds a frame. The
  // browser's clock is coarse, so each is timed over many frames.
  function measureFrames(width, height, count) {
    stopFrames();
    page.module._bvm_resize(width, height);
    fitCanvas({ width, height, scale: 1 });
    const time = (step) => {
      const start = performance.now();
      for (let i = 0; i < count; ++i) step(i);
      return (performance.now() - start) / count;
    };
    const draw = time((i) => page.module._bvm_frame(i, 0));
    const frame = time((i) => paint(page.module._bvm_frame(i, 0)));
    const size = area();
    page.module._bvm_resize(size.width, size.height);
    fitCanvas(size);
    startFrames();
    return { draw, copy: frame - draw, frame };
  }

  let ready;
  window.brisvaldomatics = {
    ready: new Promise((resolve) => {
      ready = resolve;
    }),
    meterOffline,
    litSegments,
    measureFrames,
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
