// What a browser's recording, repaired by the package in that browser, must
// show: the browser's own <video> took it as endless before and as ending at
// the measured end after, plays its last second to the end, and the package
// said what the command line says of the same bytes.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { cliJson, scratch, shared } from './support.mjs';

const dir = scratch('recordings');
let count = 0;

// `endless`: the browser's <video> found no end before the repair (Chromium's
// recordings hold no Duration; Firefox's hold 0 and Firefox reads to the end).
export function checkRepaired(result, label, { endless = true } = {}) {
  const { before, after, measured, fix } = result;
  if (endless) assert.equal(before.duration, 'Infinity', `${label}: the recording had a duration before the repair`);
  assert.ok(['added', 'rewritten'].includes(fix.outcome), `${label}: ${fix.outcome}`);
  assert.ok(Math.abs(after.duration - measured.measured_seconds) < 5e-4, `${label}: <video> ${after.duration}, measured ${measured.measured_seconds}`);
  assert.ok(after.from <= after.duration - 0.9, `${label}: the seek to the last second landed at ${after.from}`);
  assert.ok(after.ended && Math.abs(after.to - after.duration) < 0.05, `${label}: played to ${after.to} of ${after.duration}`);
  if (after.retried) console.log(`${label}: played at the second go (the first: ${after.retried})`);

  const name = `${++count}-${label.replace(/\W+/g, '_')}.webm`;
  const original = Buffer.from(result.original, 'base64');
  writeFileSync(join(dir, `check-${name}`), original);
  writeFileSync(join(dir, `fix-${name}`), original);
  const check = cliJson('check', [join(dir, `check-${name}`)]).get(join(dir, `check-${name}`));
  assert.deepEqual(shared(measured), shared(check), `${label}: the package's measurement is not the command line's`);
  const fixed = cliJson('fix', [join(dir, `fix-${name}`)]).get(join(dir, `fix-${name}`));
  assert.equal(fixed.outcome, fix.outcome, label);
  assert.deepEqual(Buffer.from(result.repaired, 'base64'), readFileSync(join(dir, `fix-${name}`)), `${label}: not the command line's bytes`);
}
