// The meter of a box that serves it (brisvaldomatics-live --serve). Opened
// from the box, the page reads the stream of the box's frames and draws each
// with the same peaks, in the box's beat, so that it shows the box's very
// frames, each when the box shows it, as the box's clock tells (clock.js),
// a margin later to ride out the network's jitter; the status line says
// how long frames wait. When the box restarts, the network drops or the
// page is shown again, the page connects again by itself and says so
// meanwhile, the meter falling to rest; a box that asks it to wait longer
// (Retry-After) is left alone that long. What the box's players play is
// shown under the meter, its elapsed time moving on by itself while it plays.
'use strict';

(() => {
  const kFormat = 2;
  // The box looks at least four times a second, drawing or not; this long
  // without a word, it is gone.
  const kQuietMs = 2000;
  const kLookMs = 500;
  // After the box has refused or gone, asked again this often, or as much
  // later as the box asks, within reason.
  const kRetryMs = 2000;
  const kLongestRetryMs = 600000;
  // Silent frames that bring any meter to rest: the bar falls a segment
  // every second frame.
  const kFramesToRest = 64;
  const kStatusEveryMs = 1000;

  const ui = {
    heading: document.getElementById('heading'),
    gain: document.getElementById('gain'),
    box: document.getElementById('box'),
    playing: document.getElementById('playing'),
    playingText: document.getElementById('playing-text'),
    playingTime: document.getElementById('playing-time'),
  };
  const kPlainTitle = document.title;

  const stream = {
    box: null,          // the box's description, once the page knows it is served by one
    active: false,      // the meter's source
    events: null,       // the stream, while connected or connecting
    inStep: false,      // the meter is in the box's beat: this stream's frames follow
    queue: [],          // frames received and not yet drawn: peaks and the box's time
    clock: null,        // the box's clock, as this stream's frames tell it
    lastShown: -Infinity,
    lastWord: 0,        // when the box last said anything
    resting: 0,         // silent frames still to draw while the box is away
    nextRest: 0,
    watch: null,
    retry: null,
    wakeLock: null,
    said: -Infinity,    // when the status line last said the margin
    framesDrawn: 0,
    playing: null,      // what the box says is playing, and when the page heard it
    ticker: null,
  };

  // Where the box that serves the page describes its meter: the box names
  // it in the page; any other server, or a disk, leaves it empty.
  function described() {
    const where = document.querySelector('meta[name="brisvaldomatics-box"]')?.content;
    return where && (location.protocol === 'http:' || location.protocol === 'https:') ? where : '';
  }

  // The box's description, if the page is served by one that answers.
  async function find() {
    if (!described()) return null;
    try {
      const response = await fetch(described(), { cache: 'no-store' });
      if (!response.ok) return null;
      const box = await response.json();
      return box.format === kFormat ? box : null;
    } catch {
      return null;
    }
  }

  function showTitle() {
    const title = `Brisvaldomatics on ${stream.box.host} — ${stream.box.source}`;
    ui.heading.textContent = title;
    document.title = title;
  }

  function plainTitle() {
    ui.heading.textContent = kPlainTitle;
    document.title = kPlainTitle;
  }

  function connect() {
    disconnect();
    bvm.meter.say(`Connecting to ${stream.box.host}…`);
    stream.inStep = false;
    stream.lastWord = performance.now();
    stream.events = new EventSource(stream.box.stream);
    stream.events.addEventListener('meter', (event) => heard(JSON.parse(event.data)));
    stream.events.addEventListener('playing', (event) => heardPlaying(JSON.parse(event.data)));
    stream.events.onmessage = (event) => received(JSON.parse(event.data));
    stream.events.onerror = () => lost();
    stream.watch = setInterval(() => {
      if (performance.now() - stream.lastWord > kQuietMs) lost(`${stream.box.host} has gone quiet`);
    }, kLookMs);
  }

  function disconnect() {
    if (stream.events) stream.events.close();
    stream.events = null;
    clearInterval(stream.watch);
    clearTimeout(stream.retry);
    stream.watch = null;
    stream.retry = null;
  }

  // The box gone, refused or quiet: the page asks again soon, or when the
  // box asked it to, and the meter falls to rest meanwhile.
  async function lost(why) {
    disconnect();
    forgetPlaying();
    stream.inStep = false;
    stream.resting = kFramesToRest;
    stream.nextRest = performance.now();
    const retry = setTimeout(connect, kRetryMs);
    stream.retry = retry;
    bvm.meter.wake();
    const { said, waitMs } = why ? { said: why, waitMs: 0 } : await explain();
    // Unless the page has moved on meanwhile.
    if (stream.retry !== retry) return;
    if (waitMs > kRetryMs) {
      clearTimeout(retry);
      stream.retry = setTimeout(connect, waitMs);
      bvm.meter.say(`${said}; trying again in ${Math.round(waitMs / 1000)} s…`);
    } else {
      bvm.meter.say(`${said}; trying again…`);
    }
  }

  // Why a stream could not be had, as far as the box still says, and how
  // long it asks the page to wait before trying again (Retry-After).
  async function explain() {
    const { host, maxViewers } = stream.box;
    try {
      const response = await fetch(stream.box.stream, { method: 'HEAD', cache: 'no-store' });
      if (response.status === 503) {
        return { said: `${host} has as many viewers as it serves (${maxViewers})`,
          waitMs: retryAfter(response.headers.get('Retry-After')) };
      }
      return { said: `The stream of ${host} broke`, waitMs: 0 };
    } catch {
      return { said: `${host} does not answer`, waitMs: 0 };
    }
  }

  // Retry-After's seconds or date, in milliseconds from now.
  function retryAfter(value) {
    if (!value) return 0;
    const seconds = Number(value);
    const waitMs = Number.isFinite(seconds) ? seconds * 1000 : Date.parse(value) - Date.now();
    return Number.isFinite(waitMs) ? Math.min(kLongestRetryMs, Math.max(0, waitMs)) : 0;
  }

  // What the box says of its meter: first on each stream, then whenever it
  // changes. A new stream starts a new meter, brought into the box's beat.
  function heard(meter) {
    if (meter.format !== kFormat) {
      disconnect();
      forgetPlaying();
      bvm.meter.say('This box sends its frames in a format this page does not know: reload the page.');
      return;
    }
    stream.lastWord = performance.now();
    Object.assign(stream.box, { host: meter.host, source: meter.source, fps: meter.fps });
    showTitle();
    if (stream.inStep) return;
    stream.queue = [];
    stream.lastShown = -Infinity;
    stream.resting = 0;
    stream.said = -Infinity;
    if (!bvm.meter.renew() || !bvm.meter.prime(meter.counters)) {
      disconnect();
      bvm.meter.say(`The meter cannot follow ${meter.host}: ${bvm.meter.moduleError()}`);
      return;
    }
    stream.inStep = true;
    stream.clock = bvm.clock.make(performance.now());
    bvm.meter.say(`Live from ${meter.host}.`);
  }

  // What the box's players play: nothing ({}), or a track and where it stood.
  function heardPlaying(playing) {
    stream.playing = playing.title || playing.artist ? { ...playing, heard: performance.now() } : null;
    showPlaying();
  }

  // m:ss, or h:mm:ss from an hour on.
  function clockText(seconds) {
    const whole = Math.max(0, Math.floor(seconds));
    const pad = (n) => String(n).padStart(2, '0');
    const hours = Math.floor(whole / 3600);
    const minutes = Math.floor(whole / 60) % 60;
    return hours ? `${hours}:${pad(minutes)}:${pad(whole % 60)}` : `${minutes}:${pad(whole % 60)}`;
  }

  function showPlaying() {
    clearTimeout(stream.ticker);
    stream.ticker = null;
    const playing = stream.playing;
    ui.playing.hidden = !playing;
    if (!playing) {
      ui.playingText.textContent = '';
      ui.playingTime.textContent = '';
      return;
    }
    const seconds = playing.elapsed + (playing.playing ? (performance.now() - playing.heard) / 1000 : 0);
    ui.playingText.textContent = playing.artist ? `${playing.artist} — ${playing.title}` : playing.title;
    ui.playingTime.textContent = playing.playing ? clockText(seconds) : `${clockText(seconds)} (paused)`;
    // Again as the next whole second comes.
    if (playing.playing) stream.ticker = setTimeout(showPlaying, 1000 - (seconds % 1) * 1000);
  }

  function forgetPlaying() {
    stream.playing = null;
    showPlaying();
  }

  // A frame the box looked at: drawn with its peaks when the box showed it;
  // one it did not draw only says that the box is there.
  function received(frame) {
    const arrival = performance.now();
    stream.lastWord = arrival;
    if (!stream.inStep) return;
    stream.clock.note(arrival, frame.at / 1000);
    // Over the stream's own words, not what the page said since of something else.
    if (arrival - stream.said >= kStatusEveryMs && bvm.meter.saying().startsWith(`Live from ${stream.box.host}`)) {
      stream.said = arrival;
      bvm.meter.say(`Live from ${stream.box.host}, ${Math.round(stream.clock.margin)} ms behind to ride out the ` +
        "network's jitter.");
    }
    if (frame.left === undefined) return;
    stream.queue.push({ number: frame.frame, left: frame.left, right: frame.right, at: frame.at / 1000 });
    bvm.meter.wake();
  }

  // For scripts that watch the page: which of the box's frames is on the
  // canvas from now on, and since when, in the page's milliseconds.
  function drawn(frame) {
    window.dispatchEvent(new CustomEvent('brisvaldomatics-stream-frame', {
      detail: { frame: frame.number, at: frame.at, left: frame.left, right: frame.right, shown: performance.now() },
    }));
  }

  // Wakes the screen's sleep while the box's meter is watched, where the
  // browser lends it: a page of a secure address alone. A hidden page
  // loses it, and asks again when shown.
  function holdScreen() {
    if (!navigator.wakeLock || stream.wakeLock) return;
    navigator.wakeLock.request('screen').then((lock) => {
      stream.wakeLock = lock;
      lock.addEventListener('release', () => {
        stream.wakeLock = null;
      });
    }).catch(() => {});
  }

  function releaseScreen() {
    if (stream.wakeLock) stream.wakeLock.release().catch(() => {});
    stream.wakeLock = null;
  }

  function forget() {
    disconnect();
    forgetPlaying();
    stream.inStep = false;
    stream.queue = [];
    stream.resting = 0;
  }

  const source = {
    start() {
      stream.active = true;
      // Offered again once a song or the microphone takes the meter.
      ui.box.hidden = true;
      ui.gain.disabled = true;
      ui.gain.title = "The box's own gain applies";
      showTitle();
      connect();
      holdScreen();
    },
    stop() {
      stream.active = false;
      ui.box.hidden = false;
      forget();
      releaseScreen();
      ui.gain.disabled = false;
      ui.gain.title = '';
      plainTitle();
    },
    frames(now) {
      while (stream.queue.length) {
        const next = stream.queue[0];
        const due = Math.max(stream.lastShown, next.at + stream.clock.offset + stream.clock.margin);
        if (due > now) return due;
        stream.queue.shift();
        stream.lastShown = due;
        bvm.meter.drawPeaks(next.left, next.right);
        ++stream.framesDrawn;
        drawn(next);
      }
      if (stream.resting === 0) return Infinity;
      // The box's last frame stays on screen for a frame, as on the box.
      const restDue = Math.max(stream.nextRest, stream.lastShown + 1000 / stream.box.fps);
      if (restDue > now) return restDue;
      bvm.meter.drawPeaks(0, 0);
      stream.nextRest = now + 1000 / stream.box.fps;
      return --stream.resting ? stream.nextRest : Infinity;
    },
    shown() {
      if (!stream.active) return;
      connect();
      holdScreen();
    },
    hidden() {
      forget();
    },
  };

  bvm.stream = {
    source,
    // Whether a box serves the page, whether it answers or not.
    served: () => Boolean(described()),
    // Whether the page is served by a box; its description if so.
    async find() {
      stream.box = await find();
      return stream.box;
    },
    box: () => stream.box,
    // For scripts: how the stream stands.
    state: () => ({
      connected: stream.inStep,
      offset: stream.clock?.offset ?? 0,
      margin: stream.clock?.margin ?? 0,
      queued: stream.queue.length,
      framesDrawn: stream.framesDrawn,
      wakeLock: stream.wakeLock !== null,
    }),
  };
})();
