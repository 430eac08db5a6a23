// The page in headless Chromium, as a person uses it: a recording dropped on
// it shows both times as the window shows them, in Japanese or in English;
// one chosen with Ctrl+O is repaired in its file; where the browser cannot
// write into files, the repaired copy is downloaded.
//
// Headless Chromium cannot answer its own prompts: a real file dropped on the
// page comes with a handle that it may read (so the drop is real), but its
// write permission would wait for a click. The repair in the file therefore
// goes to a file of the Origin Private File System, whose handles may write,
// handed to the page in place of the file picker (window.showOpenFilePicker,
// replaced by the test before the page loads). That file is a plain file in
// the browser's profile on disk, where the test reads it.
import assert from 'node:assert/strict';
import { copyFileSync, lstatSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchChromiumProfile, serve } from './browser.mjs';
import { cliJson, fixtures, root, scratch } from './support.mjs';

const dir = scratch('page');
const kRecording = 'chromium_live.webm';

// The command line's check and fix of the recording: the reference.
function reference(name) {
  copyFileSync(join(fixtures, name), join(dir, `check-${name}`));
  copyFileSync(join(fixtures, name), join(dir, `fix-${name}`));
  const check = cliJson('check', [join(dir, `check-${name}`)]).get(join(dir, `check-${name}`));
  const fix = cliJson('fix', [join(dir, `fix-${name}`)]).get(join(dir, `fix-${name}`));
  return { check, fix, fixed: readFileSync(join(dir, `fix-${name}`)) };
}

// The profile's files of `size` bytes: where an OPFS file lies on disk.
function profileFiles(root, size) {
  const found = [];
  for (const entry of readdirSync(root)) {
    const path = join(root, entry);
    const s = lstatSync(path);
    if (s.isDirectory()) found.push(...profileFiles(path, size));
    else if (s.size === size) found.push(path);
  }
  return found;
}

async function ready(page, server, lang) {
  await page.goto(`${server.url}/page/${lang ? `?lang=${lang}` : ''}`);
  await page.waitForSelector('body[data-ready]', { state: 'attached' });
}

async function times(page) {
  await page.waitForFunction(() => document.getElementById('measured').textContent || document.getElementById('message').textContent);
  return page.evaluate(() => ({
    measured: document.getElementById('measured').textContent,
    stored: document.getElementById('stored').textContent,
    message: document.getElementById('message').textContent,
    run: !document.getElementById('run').disabled,
  }));
}

// A real file dropped on the page, as the desktop drops it (DevTools' drag with a path).
async function drop(page, path) {
  const cdp = await page.context().newCDPSession(page);
  const box = await page.locator('#drop').boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: [path], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
}

describe('the page', () => {
  let server;
  let context;
  let profile;
  let ref;
  before(async () => {
    ref = reference(kRecording);
    server = await serve();
    profile = scratch('profile');
    context = await launchChromiumProfile(profile, { locale: 'ja-JP', acceptDownloads: true });
  });
  after(async () => {
    await context?.close();
    await server?.close();
  });

  test('a dropped recording shows both times as the window does, in Japanese and in English', async () => {
    const page = await context.newPage();
    copyFileSync(join(fixtures, kRecording), join(dir, kRecording));
    const expected = {
      ja: { measured: ref.check.measured_text, stored: 'Durationなし', message: 'Durationを書き込む必要があります', run: true },
      en: { measured: ref.check.measured_text, stored: 'No Duration', message: 'A Duration needs to be written', run: true },
    };
    for (const lang of ['ja', 'en']) {
      await ready(page, server, lang);
      await drop(page, join(dir, kRecording));
      assert.deepEqual(await times(page), expected[lang], lang);
    }
    // A finished file shows its stored time; a file that is no recording says so.
    await ready(page, server, 'ja');
    await drop(page, join(fixtures, 'mkvmerge.mkv'));
    const finished = cliJson('check', [join(fixtures, 'mkvmerge.mkv')]).get(join(fixtures, 'mkvmerge.mkv'));
    assert.deepEqual(await times(page), {
      measured: finished.measured_text,
      stored: finished.stored_text,
      message: '時間情報を書き換える必要はありません',
      run: false,
    });
    await ready(page, server, 'en');
    await drop(page, join(fixtures, 'README.md'));
    assert.deepEqual(await times(page), { measured: '', stored: '', message: 'Not a Matroska file', run: false });
    await page.close();
  });

  test('the browser language chooses Japanese', async () => {
    const page = await context.newPage();
    await ready(page, server);
    assert.equal(await page.textContent('#run'), '実行');
    assert.equal(await page.getAttribute('html', 'lang'), 'ja');
    await page.close();
  });

  test('Ctrl+O, then 実行: the fix is written into the file, the file on disk holds what the command line writes', async () => {
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.showOpenFilePicker = async () => [await (await navigator.storage.getDirectory()).getFileHandle('recording.webm')];
    });
    await ready(page, server, 'ja');
    const original = readFileSync(join(fixtures, kRecording));
    await page.evaluate(async (bytes) => {
      const handle = await (await navigator.storage.getDirectory()).getFileHandle('recording.webm', { create: true });
      const writable = await handle.createWritable();
      await writable.write(new Uint8Array(bytes));
      await writable.close();
    }, [...original]);
    const onDisk = profileFiles(profile, original.length).filter((p) => readFileSync(p).equals(original));
    assert.equal(onDisk.length, 1, `the recording lies in the profile as ${onDisk}`);

    await page.keyboard.press('Control+O');
    assert.deepEqual(await times(page), { measured: ref.check.measured_text, stored: 'Durationなし', message: 'Durationを書き込む必要があります', run: true });
    assert.match(await page.textContent('#how'), /一時ファイル/);
    await page.click('#run');
    await page.waitForFunction(() => document.getElementById('message').textContent === 'Durationを書き込みました');
    // The label shows the value now stored, as the window's does after a write.
    assert.equal(await page.textContent('#stored'), ref.check.measured_text);
    // The browser wrote a copy and put it in the file's place: another file on disk now.
    const nowOnDisk = profileFiles(profile, original.length);
    assert.equal(nowOnDisk.length, 1, `the profile holds ${nowOnDisk}`);
    assert.notEqual(nowOnDisk[0], onDisk[0]);
    assert.deepEqual(readFileSync(nowOnDisk[0]), ref.fixed);
    assert.equal(await page.getAttribute('#run', 'disabled'), '');
    await page.close();
  });

  test('without the File System Access API the repaired copy is downloaded', async () => {
    const page = await context.newPage();
    await page.addInitScript(() => {
      delete window.showOpenFilePicker;
      delete FileSystemFileHandle.prototype.createWritable;
    });
    await ready(page, server, 'en');
    await page.setInputFiles('#picker', join(fixtures, kRecording));
    assert.equal((await times(page)).stored, 'No Duration');
    assert.match(await page.textContent('#how'), /downloaded/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#run')]);
    assert.equal(download.suggestedFilename(), kRecording);
    const saved = join(dir, 'downloaded.webm');
    await download.saveAs(saved);
    assert.deepEqual(readFileSync(saved), ref.fixed);
    assert.equal(await page.textContent('#message'), 'The Duration was written');
    await page.close();
  });

  test('screenshots in both languages', async () => {
    const shots = join(root, 'out/screenshots/web');
    mkdirSync(shots, { recursive: true });
    const page = await context.newPage();
    await page.setViewportSize({ width: 900, height: 560 });
    for (const lang of ['ja', 'en']) {
      await ready(page, server, lang);
      await drop(page, join(dir, kRecording));
      await times(page);
      writeFileSync(join(shots, `page-${lang}.png`), await page.screenshot());
    }
    await page.close();
  });
});
