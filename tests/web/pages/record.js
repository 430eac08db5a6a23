// Recordings made by the browser's own MediaRecorder, of a canvas and a
// WebAudio oscillator, and what the browser's own <video> makes of them.
// The tests drive these through window.recorder.
import * as vantrolisca from '/package/index.js';

function once(target, name, ms = 30000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${name} in ${ms} ms`)), ms);
    target.addEventListener(
      name,
      (event) => {
        clearTimeout(timer);
        resolve(event);
      },
      { once: true },
    );
  });
}

// A moving picture and a tone: `video` false gives the tone alone.
function source(video) {
  const audio = new AudioContext();
  const tone = audio.createOscillator();
  const out = audio.createMediaStreamDestination();
  tone.connect(out);
  tone.start();
  const tracks = [...out.stream.getAudioTracks()];
  let timer = null;
  if (video) {
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 120;
    const ctx = canvas.getContext('2d');
    let frame = 0;
    timer = setInterval(() => {
      ctx.fillStyle = `hsl(${(frame * 7) % 360} 70% 50%)`;
      ctx.fillRect(0, 0, 160, 120);
      ctx.fillStyle = '#fff';
      ctx.fillText(String(frame++), 10, 60);
    }, 1000 / 30);
    tracks.unshift(...canvas.captureStream(30).getVideoTracks());
  }
  return {
    stream: new MediaStream(tracks),
    stop() {
      clearInterval(timer);
      tracks.forEach((t) => t.stop());
      audio.close();
    },
  };
}

// Records `ms` milliseconds as `mimeType`. With `upload`, each piece
// (every `timeslice` ms) goes to the test server as it comes, so that what
// the recorder gave before its tab closed is kept.
async function record(mimeType, ms, { timeslice = 250, upload = null } = {}) {
  if (!MediaRecorder.isTypeSupported(mimeType)) throw new Error(`${mimeType} is not supported here`);
  const { stream, stop } = source(mimeType.startsWith('video/'));
  const recorder = new MediaRecorder(stream, { mimeType });
  const pieces = [];
  let sent = Promise.resolve();
  recorder.ondataavailable = (event) => {
    pieces.push(event.data);
    if (upload) sent = sent.then(() => fetch(upload, { method: 'POST', body: event.data }));
  };
  recorder.start(timeslice);
  await new Promise((resolve) => setTimeout(resolve, ms));
  if (upload) return null; // the tab is closed while it records
  recorder.stop();
  await once(recorder, 'stop');
  stop();
  await sent;
  return new Blob(pieces, { type: mimeType.split(';')[0] });
}

// How long a media event may take (?wait=MS): a browser on a loaded machine is slow to decode.
const kWait = Number(new URLSearchParams(location.search).get('wait') ?? 30000);

// What a <video> says of a recording: its duration once the metadata is
// read; then, from a second before the end, whether it plays to the end.
async function playOnce(blob, ms, play) {
  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  document.body.append(video);
  video.src = URL.createObjectURL(blob);
  try {
    await once(video, 'loadedmetadata', ms);
    const duration = video.duration;
    if (!Number.isFinite(duration)) return { duration: String(duration) };
    if (!play) return { duration };
    video.currentTime = Math.max(0, duration - 1);
    await once(video, 'seeked', ms);
    const from = video.currentTime;
    const ended = once(video, 'ended', ms);
    await video.play();
    await ended;
    return { duration, from, to: video.currentTime, ended: video.ended };
  } finally {
    URL.revokeObjectURL(video.src);
    video.remove();
  }
}

// Headless Firefox on two busy cores now and then never ends a seek, in any
// recording: a second <video> is given one more go, and the result says so.
async function playback(blob, ms = kWait, { play = true } = {}) {
  try {
    return await playOnce(blob, ms, play);
  } catch (error) {
    return { ...(await playOnce(blob, ms, play)), retried: error.message };
  }
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// The package's reports on a recording and the repaired Blob, from the page
// itself or from a module Worker.
async function repairHere(blob) {
  const measured = await vantrolisca.measure(blob);
  const { blob: repaired, change, ...fix } = await vantrolisca.repair(blob);
  return { measured, fix, repaired };
}

async function repairInWorker(blob) {
  const worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
  try {
    worker.postMessage(blob);
    const { data } = await once(worker, 'message');
    if (data.error) throw new Error(data.error);
    return data;
  } finally {
    worker.terminate();
  }
}

// A recording, repaired: the package's reports, what the <video> made of it
// before and after, and both recordings' bytes for the command line.
async function repairAndPlay(blob, where = repairHere) {
  const said = (when) => (error) => {
    throw new Error(`${when} the repair: ${error.message}`);
  };
  // Before, only what it takes the recording to be: Firefox's seek in a recording
  // that claims a Duration of 0 may never end on a loaded machine.
  const before = await playback(blob, kWait, { play: false }).catch(said('before'));
  const { measured, fix, repaired } = await where(blob);
  const after = await playback(repaired).catch(said('after'));
  return {
    before,
    after,
    measured,
    fix,
    original: base64(new Uint8Array(await blob.arrayBuffer())),
    repaired: base64(new Uint8Array(await repaired.arrayBuffer())),
  };
}

window.recorder = {
  record,
  playback,
  repairAndPlay,
  supported: (type) => MediaRecorder.isTypeSupported(type),
  async recordAndRepair(mimeType, ms, inWorker = false) {
    return repairAndPlay(await record(mimeType, ms), inWorker ? repairInWorker : repairHere);
  },
  async uploaded(path) {
    return repairAndPlay(await (await fetch(path)).blob());
  },
};
document.body.dataset.ready = 'true';

// A browser with no driver (Firefox ESR) runs the page by itself: ?record=TYPE
// records, repairs and plays, ?repair=PATH repairs what a closed tab sent,
// ?upload=PATH records until the browser is killed; each posts its result to ?report=PATH.
const asked = new URLSearchParams(location.search);
async function unattended() {
  const report = (result) => fetch(asked.get('report'), { method: 'POST', body: JSON.stringify(result) });
  try {
    if (asked.has('upload')) {
      await report({ started: true });
      await record(asked.get('type'), 600000, { timeslice: 200, upload: asked.get('upload') });
    } else if (asked.has('repair')) {
      await report(await window.recorder.uploaded(asked.get('repair')));
    } else {
      const type = asked.get('record');
      await report(MediaRecorder.isTypeSupported(type) ? await window.recorder.recordAndRepair(type, 2500) : { unsupported: type });
    }
  } catch (error) {
    await report({ error: `${error}\n${error?.stack ?? ''}` });
  }
}
if (asked.has('report')) unattended();
