// The web package against the command line, on the committed fixtures and
// cuts of them: the same measurement, the same outcome and the same changed
// bytes. The command line's objects are the reference; the package's Blobs
// are read through the WebAssembly core.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { before, describe, test } from 'node:test';

import { cliJson, clusterStarts, fixtureFiles, grown, packageDir, scratch, shared } from './support.mjs';

const { measure, repair, undo, VantroliscaError } = await import(join(packageDir, 'index.js'));

// Where each fixture is cut: inside the last block's data, a tenth off, halfway, inside the head.
const cuts = [(n) => n - 1, (n) => Math.floor(n * 0.9), (n) => Math.floor(n / 2), () => 200];

// No room for a Duration: an Info of a 1-byte size with only a TimecodeScale,
// no Void, a known Segment size; cut by a byte so that it needs one.
function tightRecording() {
  const ebml = [0x1a, 0x45, 0xdf, 0xa3, 0x84, 0x42, 0x82, 0x81, 0x6d];
  const info = [0x15, 0x49, 0xa9, 0x66, 0x87, 0x2a, 0xd7, 0xb1, 0x83, 0x0f, 0x42, 0x40];
  const block = (tc) => [0xa3, 0x85, 0x81, 0x00, tc, 0x80, 0x00];
  const cluster = [0x1f, 0x43, 0xb6, 0x75, 0x91, 0xe7, 0x81, 0x64, ...block(20), ...block(40)];
  const segment = [0x18, 0x53, 0x80, 0x67, 0x80 | (info.length + cluster.length), ...info, ...cluster];
  return new Uint8Array([...ebml, ...segment]).subarray(0, ebml.length + segment.length - 1);
}

const dir = scratch('table');
const cases = [];
before(() => {
  mkdirSync(join(dir, 'check'));
  mkdirSync(join(dir, 'fix'));
  const add = (name, bytes) => {
    writeFileSync(join(dir, 'check', name), bytes);
    writeFileSync(join(dir, 'fix', name), bytes);
    cases.push(name);
  };
  for (const file of fixtureFiles()) {
    const bytes = readFileSync(file);
    const name = file.slice(file.indexOf('fixtures/') + 9).replaceAll('/', '_');
    add(name, bytes);
    for (const [i, cut] of cuts.entries()) add(`cut${i}_${name}`, bytes.subarray(0, cut(bytes.length)));
  }
  add('tight.mkv', tightRecording());
  add('not_matroska.mkv', Buffer.from('# not a recording\n'));
  add('empty.mkv', new Uint8Array(0));
});

describe('the package and the command line', () => {
  let checks;
  let fixes;
  before(() => {
    checks = cliJson('check', cases.map((name) => join(dir, 'check', name)));
    fixes = cliJson('fix', cases.map((name) => join(dir, 'fix', name)));
  });

  test('measure() gives the check of every fixture and cut', async () => {
    const outcomes = new Set();
    for (const name of cases) {
      const expected = checks.get(join(dir, 'check', name));
      outcomes.add(expected.outcome);
      const blob = new Blob([readFileSync(join(dir, 'check', name))]);
      try {
        const report = await measure(blob);
        assert.deepEqual(shared(report), shared(expected), name);
      } catch (error) {
        if (!(error instanceof VantroliscaError)) throw error;
        assert.equal(error.code, expected.outcome, name);
        assert.equal(expected.measured_seconds, null, `${name}: measured, yet refused`);
        assert.deepEqual(shared(error.report), shared(expected), name);
      }
    }
    // The table reaches each kind of result.
    for (const outcome of ['checked', 'checked_addable', 'no_repair_needed', 'not_matroska', 'empty_file', 'no_room', 'nothing_to_measure']) {
      assert.ok(outcomes.has(outcome), `no case gives ${outcome}`);
    }
  });

  test('repair() makes the bytes the command line writes, and undo() the bytes it had', async () => {
    for (const name of cases) {
      const expected = fixes.get(join(dir, 'fix', name));
      const original = readFileSync(join(dir, 'check', name));
      const blob = new Blob([original]);
      let result;
      try {
        result = await repair(blob);
      } catch (error) {
        if (!(error instanceof VantroliscaError)) throw error;
        assert.equal(error.code, expected.outcome, name);
        assert.deepEqual(shared(error.report), shared(expected), name);
        continue;
      }
      // The command line's account adds the backup it made; the package makes none.
      assert.deepEqual(shared(result), { ...shared(expected), detail: expected.detail.replace(/, backup made$/, '') }, name);
      const fixed = readFileSync(join(dir, 'fix', name));
      assert.deepEqual(Buffer.from(await result.blob.arrayBuffer()), fixed, `${name}: not the command line's bytes`);
      if (!expected.written) {
        assert.equal(result.change, null, name);
        assert.equal(result.blob, blob, name);
        continue;
      }
      assert.deepEqual(Buffer.from(await undo(result.blob, result.change).arrayBuffer()), original, name);
    }
  });
});

describe('bad input', () => {
  test('a Blob that cannot be read is open_failed', async () => {
    const bytes = readFileSync(fixtureFiles()[0]);
    // A Blob whose bytes past its first 4 KiB are gone (a file changed under a File).
    class Vanishing extends Blob {
      slice(start, end) {
        if (end > 4096) return { arrayBuffer: () => Promise.reject(new DOMException('gone', 'NotReadableError')) };
        return super.slice(start, end);
      }
    }
    for (const call of [measure, repair]) {
      await assert.rejects(call(new Vanishing([bytes])), (error) => {
        assert.ok(error instanceof VantroliscaError);
        assert.equal(error.code, 'open_failed');
        assert.match(error.report.reason, /gone/);
        return true;
      });
    }
  });

  test('what is no Blob is a TypeError; repair() makes Blobs of Blobs only', async () => {
    await assert.rejects(measure(new Uint8Array(10)), TypeError);
    // Something with size and slice() is measured, but not spliced into a Blob.
    const bytes = readFileSync(join(dir, 'check', 'chromium_live.webm'));
    const like = { size: bytes.length, slice: (a, b) => new Blob([bytes.subarray(a, b)]) };
    assert.equal((await measure(like)).outcome, 'checked_addable');
    await assert.rejects(repair(like), TypeError);
  });

  test('calls at once are taken one after another', async () => {
    const files = fixtureFiles().slice(0, 6);
    const reports = await Promise.all(files.map((f) => measure(new Blob([readFileSync(f)])).catch((e) => e.report)));
    const expected = cliJson('check', files);
    reports.forEach((report, i) => assert.deepEqual(shared(report), shared(expected.get(files[i])), basename(files[i])));
  });
});

// What a check or a repair of the grown recording may read, however long its
// Void: the head's first read of 64 KiB, the few KiB behind the Void, and
// the change's bytes read before and after the write.
const kMostRead = 128 * 1024;

describe('a long recording', () => {
  test('of 3 GiB made of parts is measured and repaired from its head and its last KiB', async () => {
    const bytes = readFileSync(join(dir, 'check', 'chromium_live.webm'));
    const big = grown(bytes, 3 * 2 ** 30);
    const small = await measure(new Blob([bytes]));
    const report = await measure(big);
    assert.equal(report.measured_ticks_exact, small.measured_ticks_exact);
    assert.deepEqual(report.ends, small.ends);
    assert.ok(report.bytes_read < kMostRead, `read ${report.bytes_read} bytes`);
    const fixed = await repair(big);
    assert.equal(fixed.outcome, 'added');
    assert.equal(fixed.blob.size, big.size);
    assert.ok(fixed.bytes_read < kMostRead, `read ${fixed.bytes_read} bytes`);
    // The media after the Void are the recording's own, where they were.
    const rest = bytes.subarray(clusterStarts(bytes)[1]);
    assert.deepEqual(Buffer.from(await fixed.blob.slice(big.size - rest.length).arrayBuffer()), rest);
  });
});
