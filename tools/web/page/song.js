// A song the user chooses, drops on the page or names in its address,
// played by the page's audio element and metered as it is heard. It is
// decoded in the browser and never leaves the computer.
'use strict';

(() => {
  const ui = {
    play: document.getElementById('play'),
    player: document.getElementById('player'),
  };
  const song = {
    node: null,  // the element's sound in the audio context, made once
    name: '',
  };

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
  function load(url, name) {
    ui.player.pause();
    ui.player.src = url;
    song.name = name;
    ui.play.disabled = false;
    ui.play.textContent = 'Play';
  }

  async function play() {
    let context;
    try {
      context = await bvm.sound.audioContext();
    } catch (error) {
      bvm.meter.say(`${song.name} cannot be played: the browser's sound does not start (${error.message})`);
      return;
    }
    // The song may have failed to load while the sound started: playing it
    // then would say it plays, and cover why it cannot.
    if (ui.player.error) {
      sayUnplayable();
      return;
    }
    bvm.microphone.stop();
    if (!song.node) {
      song.node = context.createMediaElementSource(ui.player);
      song.node.connect(bvm.sound.tap());
    }
    bvm.sound.feed('song');
    try {
      await ui.player.play();
    } catch (error) {
      // An unplayable file says so through the element's error event.
      if (error.name === 'NotAllowedError') bvm.meter.say(`Press Play to hear ${song.name}.`);
      else if (!ui.player.error) bvm.meter.say(`${song.name} cannot be played: ${error.message}`);
    }
  }

  ui.player.addEventListener('play', () => {
    ui.play.textContent = 'Pause';
    bvm.meter.say(`Playing ${song.name}.`);
  });
  // Said while the song is still what the meter hears, and not already
  // playing again. A song that cannot be played is stopped by the browser
  // too, after its error: that says why, and stays said.
  ui.player.addEventListener('pause', () => {
    ui.play.textContent = 'Play';
    if (ui.player.paused && !ui.player.ended && !ui.player.error && bvm.sound.feeding() === 'song') {
      bvm.meter.say(`${song.name} is paused.`);
    }
  });
  ui.player.addEventListener('ended', () => bvm.meter.say(`${song.name} has ended.`));
  function sayUnplayable() {
    ui.play.disabled = true;
    bvm.meter.say(`${song.name} cannot be played: ${describeMediaError(ui.player.error)}. The meter goes on.`);
  }
  ui.player.addEventListener('error', sayUnplayable);

  bvm.song = {
    load,
    play,
    pause: () => ui.player.pause(),
    // Whether the song plays into the meter now.
    playing: () => bvm.sound.feeding() === 'song' && !ui.player.paused,
  };
})();
