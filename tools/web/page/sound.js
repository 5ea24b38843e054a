// The sound the page meters itself, a song or the microphone: an audio
// worklet hands every sample over to the module, which meters each when it
// is heard, on the module's own frame clock. Nothing leaves the page.
'use strict';

(() => {
  const kChannels = 2;
  const kBatchFrames = 512;  // samples per channel the worklet hands over at once: about 11 ms
  const kTapName = 'brisvaldomatics-tap';

  const sound = {
    context: null,      // the AudioContext, made at the user's first request for sound
    tap: null,
    silent: null,       // where the microphone's sound goes: nowhere audible
    feeding: 'none',    // what feeds the tap: 'none', 'song' or 'microphone'
    streamStart: null,  // the context's sample at which the module's stream began
    pushed: 0,          // samples per channel handed to the module since then
  };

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

  // Samples from the worklet, in the order of the context's samples.
  function handOver(frameAt, samples) {
    const { meter } = bvm;
    if (!meter.shown() || meter.still() || meter.source() !== source) return;
    const module = meter.module();
    if (sound.streamStart === null || frameAt - sound.streamStart !== sound.pushed) {
      sound.streamStart = frameAt;
      sound.pushed = 0;
      module._bvm_sound_restart(sound.context.sampleRate);
    }
    const frames = samples.length / kChannels;
    const at = module._bvm_sound_buffer(frames);
    module.HEAPF32.set(samples, at / Float32Array.BYTES_PER_ELEMENT);
    module._bvm_sound(frames);
    sound.pushed += frames;
    if (sound.feeding === 'microphone') module._bvm_sound_heard(performance.now(), sound.pushed, 0);
  }

  // Which sample of a song the output plays now. The microphone's samples
  // are heard as they arrive.
  function tellHeard() {
    if (sound.feeding !== 'song' || sound.streamStart === null) return;
    const stamp = sound.context.getOutputTimestamp();
    const position = stamp.contextTime * sound.context.sampleRate - sound.streamStart;
    bvm.meter.module()._bvm_sound_heard(stamp.performanceTime, position, sound.context.state === 'running' ? 1 : 0);
  }

  // Made at the user's first request for sound, as browsers want. One
  // that cannot be made whole is closed: it would hold the sound device.
  async function audioContext() {
    if (!sound.context) {
      const context = new AudioContext({ latencyHint: 'interactive' });
      try {
        sound.tap = await makeTap(context);
      } catch (error) {
        context.close();
        throw error;
      }
      sound.tap.port.onmessage = (event) => handOver(event.data.frame, event.data.samples);
      sound.silent = context.createGain();
      sound.silent.gain.value = 0;
      sound.silent.connect(context.destination);
      sound.context = context;
    }
    resume();
    return sound.context;
  }

  // Without the user's gesture the browser keeps the context suspended; the
  // next click or key on the page starts it.
  function resume() {
    if (sound.context && sound.context.state !== 'running') sound.context.resume().catch(() => {});
  }

  // The meter's source while the page meters sound itself: frames on the
  // module's clock, whether sound arrives or not.
  const source = {
    start() {
      sound.streamStart = null;
    },
    stop() {},
    frames(now) {
      tellHeard();
      bvm.meter.drawDue(now, 1);
      return bvm.meter.module()._bvm_next_frame();
    },
    shown() {
      sound.streamStart = null;
    },
    hidden() {},
  };

  bvm.sound = {
    source,
    makeTap,
    audioContext,
    resume,
    tap: () => sound.tap,
    feeding: () => sound.feeding,
    // `name` ('song' or 'microphone') feeds the meter from now on; a song
    // is heard, the microphone not.
    feed(name, node) {
      sound.feeding = name;
      sound.streamStart = null;
      sound.tap.disconnect();
      sound.tap.connect(name === 'song' ? sound.context.destination : sound.silent);
      if (node) node.connect(sound.tap);
      bvm.meter.use(source);
    },
    // Nothing feeds the meter, which goes on falling on its frame clock.
    stopFeeding() {
      sound.feeding = 'none';
    },
  };
})();
