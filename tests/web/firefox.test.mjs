// Firefox ESR's own recordings, headless: Playwright drives only its own
// Firefox builds, so the test page runs by itself in Debian's Firefox and
// posts what it found (see pages/record.js); the checks are Chromium's.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { firefoxPath, serve } from './browser.mjs';
import { checkRepaired } from './recording.mjs';
import { scratch } from './support.mjs';

// What Firefox's MediaRecorder writes (no VP9 nor AV1 there).
const kTypes = ['video/webm;codecs=vp8,opus', 'audio/webm;codecs=opus'];

// Prefs of a quiet profile: media plays unasked, nothing is fetched from outside.
const kPrefs = {
  'media.autoplay.default': 0,
  'browser.shell.checkDefaultBrowser': false,
  'app.update.disabledForTesting': true,
  'browser.safebrowsing.update.enabled': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.enabled': false,
  'extensions.update.enabled': false,
  'browser.newtabpage.enabled': false,
};

describe('Firefox ESR recordings', () => {
  let server;
  const waiting = new Map();
  const uploads = [];
  before(async () => {
    server = await serve({
      '/report': (request, response) => {
        let body = '';
        request.on('data', (data) => (body += data));
        request.on('end', () => {
          response.end();
          const id = new URL(request.url, 'http://x').searchParams.get('id');
          waiting.get(id)?.(JSON.parse(body));
        });
      },
      // Only whole pieces: a piece cut by the kill never reached the recording's keeper.
      '/upload': (request, response) => {
        const piece = [];
        request.on('data', (data) => piece.push(data));
        request.on('end', () => {
          uploads.push(Buffer.concat(piece));
          response.end();
        });
      },
      '/uploaded': (request, response) => response.end(Buffer.concat(uploads)),
    });
  });
  after(() => server?.close());

  // Starts Firefox on the test page with `query`; gives its first report and a way to kill it.
  function open(query) {
    const id = String(Math.random()).slice(2);
    const profile = scratch('firefox');
    writeFileSync(`${profile}/user.js`, Object.entries(kPrefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
    const url = `${server.url}/tests/record.html?${query}&wait=30000&report=${encodeURIComponent(`/report?id=${id}`)}`;
    const firefox = spawn(firefoxPath, ['--headless', '--no-remote', '--profile', profile, url], { stdio: 'ignore', detached: true });
    const kill = () => {
      try {
        process.kill(-firefox.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    };
    const report = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no report from Firefox for ${query}`)), 300000);
      waiting.set(id, (result) => {
        clearTimeout(timer);
        resolve(result);
      });
      firefox.on('exit', (code) => reject(new Error(`Firefox ended (${code}) before it reported`)));
    });
    return { report, kill };
  }

  async function reported(query) {
    const firefox = open(query);
    try {
      const result = await firefox.report;
      assert.equal(result.error, undefined, result.error);
      return result;
    } finally {
      firefox.kill();
    }
  }

  for (const type of kTypes) {
    test(type, async () => {
      const result = await reported(`record=${encodeURIComponent(type)}`);
      assert.equal(result.unsupported, undefined, `Firefox does not record ${type}`);
      checkRepaired(result, `Firefox ${type}`, { endless: false });
    });
  }

  test('a recording stopped by killing the browser', async () => {
    const recording = open(`upload=/upload&type=${encodeURIComponent('video/webm;codecs=vp8,opus')}`);
    assert.deepEqual(await recording.report, { started: true });
    // Killed once it has sent about two seconds (pieces of 200 ms).
    for (let waited = 0; uploads.length < 10 && waited < 30000; waited += 100) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    recording.kill();
    assert.ok(uploads.length >= 10, `Firefox sent ${uploads.length} pieces before it was killed`);
    checkRepaired(await reported('repair=/uploaded'), 'Firefox killed', { endless: false });
  });
});
