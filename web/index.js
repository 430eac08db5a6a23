// Vantrolisca for the web: the desktop's measurement and repair, compiled to
// WebAssembly, over a Blob, a File or a file handle. The core asks for the
// byte ranges it needs and gets them from blob.slice(); nothing else of the
// recording is read, and nothing of it is copied.
import createCore from './dist/vantrolisca-core.mjs';

// The outcomes after which a check has planned a change to write.
const kPlanned = new Set(['checked', 'checked_addable']);
// The outcomes that leave a recording as it is, well.
const kLeftAlone = new Set(['already_correct', 'no_repair_needed']);

export class VantroliscaError extends Error {
  constructor(code, message, report = null) {
    super(message);
    this.name = 'VantroliscaError';
    this.code = code;
    this.report = report;
  }
}

let wasmSource = null;
let corePromise = null;

// Where the .wasm comes from, for an app that serves it elsewhere: a URL, its
// bytes or a compiled WebAssembly.Module. Call before the first measure().
export function init(options = {}) {
  if (options.wasm !== undefined) wasmSource = options.wasm;
  return core();
}

async function instantiate(imports) {
  let source = wasmSource ?? new URL('./dist/vantrolisca-core.wasm', import.meta.url);
  if (source instanceof WebAssembly.Module) return WebAssembly.instantiate(source, imports);
  if (typeof source === 'string') source = new URL(source, import.meta.url);
  if (source instanceof URL && source.protocol === 'file:') {
    // Node.js: its fetch() reads no files.
    const fs = 'node:fs/promises';
    source = await (await import(/* webpackIgnore: true */ /* @vite-ignore */ fs)).readFile(source);
  }
  if (!(source instanceof URL)) return (await WebAssembly.instantiate(source, imports)).instance;
  const response = await fetch(source);
  if (!response.ok) throw new Error(`vantrolisca: ${source} could not be loaded (${response.status})`);
  try {
    return (await WebAssembly.instantiateStreaming(response.clone(), imports)).instance;
  } catch {
    // Served without the application/wasm type.
    return (await WebAssembly.instantiate(await response.arrayBuffer(), imports)).instance;
  }
}

function core() {
  corePromise ??= new Promise((resolve, reject) => {
    createCore({
      // The core's trace lines, which the window prints on standard output.
      print: () => {},
      instantiateWasm(imports, done) {
        instantiate(imports).then(done, (error) => {
          // Tried again at the next call.
          corePromise = null;
          reject(error);
        });
        return {};
      },
    }).then((module) => {
      module.readRecording = readRecording;
      resolve(module);
    }, reject);
  });
  return corePromise;
}

// The recording the core reads now, and the last stretch of it read.
let reading = null;

// The core reads element headers a few bytes at a time, and a Blob's read is
// a round trip (in a browser, to another process): small reads are served
// from one read of this many bytes around them.
const kStretch = 16 * 1024;

async function readRecording(pos, out, count) {
  const { blob, module } = reading;
  try {
    let stretch = reading.stretch;
    if (!stretch || pos < stretch.pos || pos + count > stretch.pos + stretch.bytes.length) {
      const end = count < kStretch ? Math.min(blob.size, pos + kStretch) : pos + count;
      stretch = { pos, bytes: new Uint8Array(await blob.slice(pos, end).arrayBuffer()) };
      reading.stretch = stretch;
      tally.bytesRead += stretch.bytes.length;
      tally.reads += 1;
    }
    const bytes = stretch.bytes.subarray(pos - stretch.pos, pos - stretch.pos + count);
    module.HEAPU8.set(bytes, out);
    return bytes.length;
  } catch (error) {
    tally.error ??= error;
    return -1;
  }
}

// The core reads one recording at a time: calls wait for the one before.
let queue = Promise.resolve();
function serially(task) {
  const counted = () => {
    tally = { bytesRead: 0, reads: 0, error: null };
    return task();
  };
  const run = queue.then(counted, counted);
  queue = run.catch(() => {});
  return run;
}

// What one measure(), repair() or repairFile() read, over all its calls.
let tally = null;

async function call(module, blob, name, types, args) {
  reading = { blob, module };
  try {
    return await module.ccall(name, 'number', types, args, { async: true });
  } catch (error) {
    // The core stopped (out of memory): the next call starts a new one.
    corePromise = null;
    throw new Error(`vantrolisca: the core stopped (${error?.message ?? error})`);
  } finally {
    reading = null;
  }
}

function reportOf(module, pointer) {
  const report = JSON.parse(module.UTF8ToString(pointer));
  report.bytes_read = tally.bytesRead;
  report.reads = tally.reads;
  return report;
}

function fail(report) {
  throw new VantroliscaError(report.outcome, report.detail, report);
}

async function assess(module, blob) {
  if (typeof blob?.slice !== 'function' || typeof blob.size !== 'number') {
    throw new TypeError('vantrolisca: a Blob, a File, or an object with size and slice(start, end).arrayBuffer() is needed');
  }
  const name = typeof blob.name === 'string' ? blob.name : '';
  const report = reportOf(module, await call(module, blob, 'vl_assess', ['string', 'number'], [name, blob.size]));
  // What the core saw of a recording that could not be read whole is no measurement.
  if (tally.error) fail(await finish(module, 'open_failed', String(tally.error.message ?? tally.error), 'check'));
  return report;
}

function plannedChange(module, report) {
  const pos = module._vl_region_pos();
  const length = module._vl_region_length();
  const old = module.HEAPU8.slice(module._vl_region_old(), module._vl_region_old() + length);
  const now = module.HEAPU8.slice(module._vl_region_new(), module._vl_region_new() + length);
  return {
    kind: report.outcome === 'checked_addable' ? 'addition' : 'rewrite',
    region_pos: pos,
    old_bytes: old,
    new_bytes: now,
  };
}

// The recording with `bytes` at `pos`: the parts around them are the original's own.
function spliced(blob, pos, bytes) {
  // Only a Blob's slices are parts of a new Blob (anything else would become its text).
  if (!(blob instanceof Blob)) throw new TypeError('vantrolisca: a Blob or a File is needed to make a repaired one');
  return new Blob([blob.slice(0, pos), bytes, blob.slice(pos + bytes.length)], { type: blob.type });
}

// The command's report, ended with `outcome` (and the system's reason) by the core.
async function finish(module, outcome, reason = '', command = 'fix') {
  return reportOf(module, await call(module, null, 'vl_finish', ['string', 'string', 'string'], [command, outcome, reason]));
}

// A fix that has nothing to write ends as the check did, told as a fix: a
// recording left alone is its result, anything else its error.
async function unplanned(module, check) {
  const report = await finish(module, check.outcome, check.reason ?? '');
  if (!kLeftAlone.has(check.outcome)) fail(report);
  return report;
}

async function written(module, blob, stood) {
  if (stood) stood = (await call(module, blob, 'vl_change_stands', ['number'], [blob.size])) === 1;
  return reportOf(module, await call(module, blob, 'vl_written', ['number'], [stood ? 1 : 0]));
}

// The measured end, the stored Duration, each track's end and the outcome,
// named as `vantrolisca-cli check --json` names them. Throws a
// VantroliscaError (its `code` the outcome) where nothing could be measured.
export function measure(blob) {
  return serially(async () => {
    const report = await assess(await core(), blob);
    if (report.measured_seconds === null) fail(report);
    return report;
  });
}

// The repaired recording as a new Blob: the rewritten head and the original's
// untouched rest (blob.slice, no copy of the media), with the report of the
// fix and the change (its region's old bytes, to undo it with undo()).
// A recording that needs no repair comes back as it is, with change null.
export function repair(blob) {
  return serially(async () => {
    const module = await core();
    const check = await assess(module, blob);
    if (!kPlanned.has(check.outcome)) return { ...(await unplanned(module, check)), blob, change: null };
    const change = plannedChange(module, check);
    const repaired = spliced(blob, change.region_pos, change.new_bytes);
    const report = await written(module, repaired, true);
    if (!report.written) fail(report);
    return { ...report, blob: repaired, change };
  });
}

// The recording as it was before `change` (from repair() or repairFile()).
export function undo(blob, change) {
  return spliced(blob, change.region_pos, change.old_bytes);
}

// Writes the fix into the user's file where it lies (File System Access API):
// only the changed bytes, at their place, then reads them back and checks
// them as the desktop checks its own write. Browsers write through a copy of
// the file that replaces it when the writer closes.
export function repairFile(handle) {
  return serially(async () => {
    const module = await core();
    const before = await handle.getFile();
    const check = await assess(module, before);
    if (!kPlanned.has(check.outcome)) return { ...(await unplanned(module, check)), change: null };
    const change = plannedChange(module, check);
    const now = await handle.getFile();
    if (now.size !== before.size || now.lastModified !== before.lastModified) {
      fail(await finish(module, 'file_changed'));
    }
    await writeAt(module, handle, change.region_pos, change.new_bytes);
    const after = await handle.getFile();
    const report = await written(module, after, after.size === before.size);
    if (!report.written) {
      // Half a change is worse than none.
      await writeAt(module, handle, change.region_pos, change.old_bytes);
      fail(report);
    }
    return { ...report, change };
  });
}

async function writeAt(module, handle, position, data) {
  let writable;
  try {
    writable = await handle.createWritable({ keepExistingData: true });
  } catch (error) {
    fail(await finish(module, 'open_for_write_failed', error.message));
  }
  try {
    await writable.write({ type: 'write', position, data });
    await writable.close();
  } catch (error) {
    await writable.abort().catch(() => {});
    fail(await finish(module, 'rewrite_incomplete', error.message));
  }
}
