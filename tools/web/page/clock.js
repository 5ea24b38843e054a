// The box's clock as the page sees it. The box stamps each frame with the
// moment it took its peaks, on its own clock; the page takes that clock as
// its own less the least delay of the last 10 s (as NTP does), and holds
// frames back by a margin, the delay above that within which nearly every
// frame arrived, to ride out the network's jitter. The delays are counted
// in slices of the window, frames by delay to a tenth of a millisecond, and
// the margin is worked out again as each slice ends: what a frame costs the
// page is the same at any frame rate, and the margin's work depends on how
// far the delays spread, not on how many frames came.
'use strict';

(() => {
  // Delays kept: long enough to know the network, short enough to follow
  // two clocks that drift apart.
  const kWindowMs = 10000;
  const kSliceMs = 250;
  const kBinMs = 0.1;
  // The margin lets this share of the frames arrive in time, and allows
  // this much more for the page's own timers.
  const kInTime = 0.99;
  const kSlackMs = 2;
  const kLongestMarginMs = 500;
  // Frames that come while the page itself is starting (its module, its
  // first drawing) are late for the page's reasons, not the network's: the
  // margin leaves them out once later ones have come.
  const kStartingMs = 1000;

  // Frames counted by the bin of their delay.
  function makeCount() {
    return { bins: new Map(), frames: 0 };
  }

  function add(count, bin, frames) {
    const held = (count.bins.get(bin) ?? 0) + frames;
    if (held === 0) count.bins.delete(bin);
    else count.bins.set(bin, held);
    count.frames += frames;
  }

  // The delay within which `share` of the frames counted arrived: the top
  // of its bin.
  function delayOf(count, share) {
    let rank = Math.min(count.frames - 1, Math.floor(share * count.frames));
    for (const bin of [...count.bins.keys()].sort((a, b) => a - b)) {
      rank -= count.bins.get(bin);
      if (rank < 0) return (bin + 1) * kBinMs;
    }
    return 0;
  }

  // The clock of a stream whose meter was brought into the box's beat at
  // `joined`, in the page's milliseconds. Before its first frame it knows
  // nothing: offset and margin 0.
  function make(joined) {
    const slices = [];  // oldest first: { start, least, settled, count }
    const kept = { starting: makeCount(), settled: makeCount() };
    let least = Infinity;  // of the delays kept
    const clock = {
      offset: 0,  // the page's time of a box's time, at the least delay
      margin: 0,
      // A frame the box took at `at` on its clock (in milliseconds)
      // arrived at `arrival` on the page's.
      note(arrival, at) {
        const delay = arrival - at;
        const settled = arrival >= joined + kStartingMs;
        let slice = slices.at(-1);
        if (!slice || arrival - slice.start >= kSliceMs || slice.settled !== settled) {
          while (slices.length && slices[0].start + kSliceMs <= arrival - kWindowMs) forget(slices.shift());
          if (slice) settle();
          slice = { start: arrival, least: Infinity, settled, count: makeCount() };
          slices.push(slice);
        }
        const bin = Math.floor(delay / kBinMs);
        add(slice.count, bin, 1);
        add(settled ? kept.settled : kept.starting, bin, 1);
        slice.least = Math.min(slice.least, delay);
        least = Math.min(least, delay);
        clock.offset = least;
      },
    };

    function forget(slice) {
      for (const [bin, frames] of slice.count.bins) add(slice.settled ? kept.settled : kept.starting, bin, -frames);
    }

    // The least delay and the margin of the frames kept.
    function settle() {
      least = Math.min(...slices.map((slice) => slice.least));
      const count = kept.settled.frames ? kept.settled : kept.starting;
      if (count.frames) clock.margin = Math.min(kLongestMarginMs, delayOf(count, kInTime) - least + kSlackMs);
    }

    return clock;
  }

  bvm.clock = { make };
})();
