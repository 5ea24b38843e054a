// The microphone, metered as it is heard and played nowhere. The browser
// asks the user before it lends it to the page; nothing leaves the page.
'use strict';

(() => {
  const ui = {
    microphone: document.getElementById('microphone'),
    player: document.getElementById('player'),
  };
  let taken = null;  // the stream and its node while metered

  async function start() {
    let context;
    try {
      context = await bvm.sound.audioContext();
    } catch (error) {
      bvm.meter.say(`The microphone cannot be metered: the browser's sound does not start (${error.message})`);
      return;
    }
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
      });
    } catch (error) {
      bvm.meter.say(error.name === 'NotAllowedError'
        ? 'The microphone was refused. Allow it for this page in the browser to meter it.'
        : `No microphone to meter: ${error.message}`);
      return;
    }
    ui.player.pause();
    stop();
    const node = context.createMediaStreamSource(stream);
    taken = { stream, node };
    bvm.sound.feed('microphone', node);
    ui.microphone.textContent = 'Stop microphone';
    bvm.meter.say('Metering the microphone.');
  }

  function stop() {
    if (!taken) return;
    taken.node.disconnect();
    for (const track of taken.stream.getTracks()) track.stop();
    taken = null;
    ui.microphone.textContent = 'Microphone';
  }

  bvm.microphone = {
    start,
    stop,
    on: () => taken !== null,
  };
})();
