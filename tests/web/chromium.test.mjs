// Headless Chromium records with its own MediaRecorder, the package repairs
// the Blob in the page, and Chromium's <video> then ends it at the measured end.
import { after, before, describe, test } from 'node:test';

import { launchChromium, serve } from './browser.mjs';
import { checkRepaired } from './recording.mjs';

const kTypes = [
  'video/webm;codecs=vp8,opus',
  'video/webm;codecs=vp9,opus',
  'video/webm;codecs=av1,opus',
  'audio/webm;codecs=opus',
  'video/x-matroska;codecs=avc1,opus',
];

describe('Chromium recordings', () => {
  let server;
  let browser;
  let page;
  // What recorders in closed tabs sent, by path.
  const uploads = new Map();
  before(async () => {
    server = await serve({
      // Only whole pieces: a piece cut by the tab's end never reached the recording's keeper.
      '/upload': (request, response) => {
        const id = new URL(request.url, 'http://x').searchParams.get('id');
        const piece = [];
        request.on('data', (data) => piece.push(data));
        request.on('end', () => {
          uploads.set(id, [...(uploads.get(id) ?? []), ...piece]);
          response.end();
        });
      },
      '/uploaded': (request, response) => {
        response.end(Buffer.concat(uploads.get(new URL(request.url, 'http://x').searchParams.get('id')) ?? []));
      },
    });
    browser = await launchChromium();
    page = await browser.newPage();
    await page.goto(`${server.url}/tests/record.html`);
    await page.waitForSelector('body[data-ready]', { state: 'attached' });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  for (const type of kTypes) {
    test(type, async () => {
      const result = await page.evaluate((t) => window.recorder.recordAndRepair(t, 2500), type);
      checkRepaired(result, type);
    });
  }

  test('repaired in a Web Worker', async () => {
    const result = await page.evaluate(() => window.recorder.recordAndRepair('video/webm;codecs=vp8,opus', 1500, true));
    checkRepaired(result, 'worker');
  });

  test('a recording stopped by closing its tab', async () => {
    const tab = await browser.newPage();
    await tab.goto(`${server.url}/tests/record.html`);
    await tab.waitForSelector('body[data-ready]', { state: 'attached' });
    await tab.evaluate(() => {
      window.recorder.record('video/webm;codecs=vp8,opus', 60000, { timeslice: 200, upload: '/upload?id=closed' });
    });
    await tab.waitForTimeout(2300);
    await tab.close({ runBeforeUnload: false });
    const result = await page.evaluate(() => window.recorder.uploaded('/uploaded?id=closed'));
    // Cut where a piece ends, Chromium may find an end of its own before the repair.
    checkRepaired(result, 'closed tab', { endless: false });
  });
});
