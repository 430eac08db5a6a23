// The web package's repair of long recordings beside the npm packages that
// web developers use for MediaRecorder's files, and what Chromium then makes
// of each result. Run by hand (not part of the tests; it takes minutes and
// some GiB of disk):
//   node bench/web/repair_bench.mjs [--swap 1,10] [--tools vantrolisca,...]
// The recordings are Chromium's own 3.4 s recording (tests/fixtures/
// chromium_live.webm) grown to 1 GiB and 10 GiB by a Void after its first
// Cluster, as Blob parts in Node.js (which holds no Blob over 4 GiB) and as
// sparse files in Chromium (Files on disk). --swap gives the sizes (GiB) at
// which repairFile() is timed on a file of the Origin Private File System,
// whose write the browser makes through a whole copy of the file.
import { execFileSync } from 'node:child_process';
import { closeSync, openSync, readFileSync, rmSync, writeSync, ftruncateSync } from 'node:fs';
import { join } from 'node:path';

import { launchChromiumProfile, serve } from '../../tests/web/browser.mjs';
import { clusterStarts, element, fixtures, root, scratch } from '../../tests/web/support.mjs';

const kGiB = 2 ** 30;
const option = (name, otherwise) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : otherwise);
const swapSizes = option('--swap', '1').split(',').map(Number);
const dir = scratch('bench');
const recording = readFileSync(join(fixtures, 'chromium_live.webm'));
const kTools = option('--tools', 'vantrolisca,fix-webm-duration,webm-duration-fix').split(',');

const mib = (n) => `${(n / 2 ** 20).toFixed(1)} MiB`;
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

// The grown recording as a sparse file: head and first Cluster, a Void, the rest at the end.
function sparse(size) {
  const path = join(dir, `recording-${size / kGiB}GiB.webm`);
  const at = clusterStarts(recording)[1];
  const fd = openSync(path, 'w');
  ftruncateSync(fd, size);
  writeSync(fd, recording.subarray(0, at), 0, at, 0);
  const header = element([0xec], size - recording.length - 6);
  writeSync(fd, header, 0, header.length, at);
  writeSync(fd, recording.subarray(at), 0, recording.length - at, size - (recording.length - at));
  closeSync(fd);
  return path;
}

// Node.js: each package in a process of its own, on 1 GiB of Blob parts.
console.log('Node.js, 1 GiB recording of Blob parts');
const nodeRuns = [];
for (const tool of kTools) {
  const out = join(dir, `${tool}.webm`);
  try {
    const run = JSON.parse(execFileSync('node', [join(root, 'bench/web/one.mjs'), tool, String(kGiB), out], { encoding: 'utf8', maxBuffer: 1 << 24 }));
    nodeRuns.push({ ...run, out });
    console.log(`  ${tool}: ${run.ms.toFixed(1)} ms, read ${mib(run.bytesRead)}, peak RSS ${mib(run.maxRss)}, wrote ${run.outSize - kGiB >= 0 ? '+' : ''}${run.outSize - kGiB} bytes of size ${run.note ? `(${run.note})` : ''}`);
  } catch (error) {
    console.log(`  ${tool}: failed (${String(error.stderr ?? error).split('\n').find((l) => /Error/.test(l)) ?? error.message})`);
  }
}

const server = await serve({ '/fix-webm-duration.js': (request, response) => response.end(readFileSync(join(root, 'node_modules/fix-webm-duration/fix-webm-duration.js'))) });
const browser = await launchChromiumProfile(scratch('bench-profile'));
const page = await browser.newPage();
await page.goto(`${server.url}/tests/record.html`);
await page.waitForSelector('body[data-ready]', { state: 'attached' });
await page.addScriptTag({ url: '/fix-webm-duration.js' });

async function chosen(path) {
  await page.evaluate(() => {
    document.querySelector('input')?.remove();
    document.body.append(Object.assign(document.createElement('input'), { type: 'file' }));
  });
  await page.setInputFiles('input', path);
}

// What Chromium's <video> says of each package's 1 GiB result.
console.log('Chromium on those results: <video>.duration, and whether the last second plays to the end');
for (const run of nodeRuns) {
  await chosen(run.out);
  const played = await page.evaluate(() => window.recorder.playback(document.querySelector('input').files[0]));
  console.log(`  ${run.tool}: duration ${played.duration}${played.ended ? `, played ${played.from.toFixed(3)} to ${played.to.toFixed(3)}` : ''}`);
  rmSync(run.out);
}

// Chromium, on Files on disk.
for (const gib of [1, 10]) {
  const path = sparse(gib * kGiB);
  await chosen(path);
  console.log(`Chromium, ${gib} GiB recording (a File on disk)`);
  const ours = await page.evaluate(async () => {
    const { init, repair } = await import('/package/index.js');
    const file = document.querySelector('input').files[0];
    await init();
    // The median of five.
    const times = [];
    let r;
    for (let i = 0; i < 5; i++) {
      const start = performance.now();
      r = await repair(file);
      times.push(performance.now() - start);
    }
    const ms = times.sort((a, b) => a - b)[2];
    const before = await window.recorder.playback(file, 120000).catch((e) => ({ duration: e.message }));
    return { ms, bytes: r.bytes_read, reads: r.reads, outcome: r.outcome, before, played: await window.recorder.playback(r.blob, 120000).catch((e) => ({ duration: e.message })) };
  });
  console.log(`  the recording as it is: <video> ${ours.before.duration}`);
  console.log(`  vantrolisca: ${ours.ms.toFixed(1)} ms (median of 5), read ${kib(ours.bytes)} in ${ours.reads} reads, ${ours.outcome}; <video> ${ours.played.duration}${ours.played.ended ? `, played ${ours.played.from.toFixed(3)} to ${ours.played.to.toFixed(3)}` : ''}`);
  if (!kTools.includes('fix-webm-duration')) {
    rmSync(path);
    continue;
  }
  const theirs = await page.evaluate(async () => {
    const file = document.querySelector('input').files[0];
    const start = performance.now();
    const out = await window.ysFixWebmDuration(file, 3417, { logger: false });
    return { ms: performance.now() - start, same: out === file, size: out.size };
  });
  console.log(`  fix-webm-duration: ${theirs.ms.toFixed(1)} ms, ${theirs.same ? 'gave the recording back unchanged (it could not read it whole)' : `result of ${theirs.size} bytes`}`);
  console.log('  webm-duration-fix: not run (CommonJS with dependencies, no browser build in its package)');
  rmSync(path);
}

// repairFile(): the browser's copy of the whole file on close().
for (const gib of swapSizes) {
  const path = sparse(gib * kGiB);
  await chosen(path);
  const cost = await page.evaluate(async () => {
    const { repairFile } = await import('/package/index.js');
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle('swap.webm', { create: true });
    let writable = await handle.createWritable();
    await writable.write(document.querySelector('input').files[0]);
    await writable.close();
    let start = performance.now();
    writable = await handle.createWritable({ keepExistingData: true });
    await writable.close();
    const bare = performance.now() - start;
    start = performance.now();
    const r = await repairFile(handle);
    const ms = performance.now() - start;
    await root.removeEntry('swap.webm');
    return { bare, ms, outcome: r.outcome, bytes: r.bytes_read };
  });
  console.log(`repairFile(), ${gib} GiB file of the origin's private file system: ${cost.ms.toFixed(0)} ms (${cost.outcome}, read ${kib(cost.bytes)}); opening and closing a writer alone: ${cost.bare.toFixed(0)} ms`);
  rmSync(path);
}

await browser.close();
await server.close();
