// One repair of a long recording by one package, in a process of its own so
// that its peak memory is its own:
//   node bench/web/one.mjs TOOL SIZE OUT
// TOOL: vantrolisca, fix-webm-duration or webm-duration-fix; SIZE in bytes;
// the repaired recording goes to OUT. Prints one JSON object.
import { createWriteStream, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { Readable } from 'node:stream';
import Module, { createRequire } from 'node:module';

import { fixtures, grown, packageDir, root } from '../../tests/web/support.mjs';

const [tool, size, out] = [process.argv[2], Number(process.argv[3]), process.argv[4]];
const recording = readFileSync(join(fixtures, 'chromium_live.webm'));

// Counts what the package reads of the recording, however it reads.
let bytesRead = 0;
function counted(blob) {
  return new Proxy(blob, {
    get(target, name) {
      if (name === 'arrayBuffer') return async () => {
        const b = await target.arrayBuffer();
        bytesRead += b.byteLength;
        return b;
      };
      if (name === 'stream') return () => target.stream().pipeThrough(new TransformStream({ transform(chunk, c) { bytesRead += chunk.byteLength; c.enqueue(chunk); } }));
      // A part of the result, not a read (a Proxy is no Blob to new Blob([...])).
      if (name === 'slice') return (...args) => target.slice(...args);
      const value = Reflect.get(target, name, target);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

// fix-webm-duration reads through FileReader, which Node.js has not.
globalThis.FileReader ??= class {
  readAsArrayBuffer(blob) {
    blob.arrayBuffer().then((result) => {
      this.result = result;
      this.onloadend?.();
    });
  }
};

const blob = grown(recording, size);
const input = counted(blob);
// The core is compiled and started once, before the clock starts.
let init = 0;
if (tool === 'vantrolisca') {
  const started = performance.now();
  await (await import(join(packageDir, 'index.js'))).init();
  init = performance.now() - started;
}
const start = performance.now();
let elapsed = null;
let result;
let note = '';
if (tool === 'vantrolisca') {
  const { repair } = await import(join(packageDir, 'index.js'));
  // It reads through blob.slice(); a Proxy is no Blob for new Blob([...]), so it gets the Blob and the count from its report.
  // The median of five, it being quick.
  const times = [];
  let r;
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    r = await repair(blob);
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  bytesRead = r.bytes_read;
  result = r.blob;
  note = `${r.outcome}, ${r.region_length} bytes at ${r.region_pos} rewritten; median of 5 (${times.map((t) => t.toFixed(1)).join(', ')} ms); the core started in ${init.toFixed(1)} ms`;
  elapsed = times[2];
} else if (tool === 'fix-webm-duration') {
  const { default: fix } = await import('fix-webm-duration');
  // It needs the duration from the caller: the recorder's own clock. Given the measured one here.
  result = await fix(input, 3417, { logger: false });
} else {
  // As a browser bundle runs it: on the npm `buffer` its package depends on
  // (Node's own Buffer reads no integer of 7 or 8 bytes, which the
  // recordings hold). CommonJS: its function is the `default` export.
  const require = createRequire(join(root, 'node_modules/webm-duration-fix/lib/index.js'));
  const polyfill = require.resolve('buffer/');
  const resolve = Module._resolveFilename;
  Module._resolveFilename = function (request, ...rest) {
    return request === 'buffer' ? polyfill : resolve.call(this, request, ...rest);
  };
  result = await require('webm-duration-fix').default(input);
}
const ms = elapsed ?? performance.now() - start;
const maxRss = process.resourceUsage().maxRSS * 1024;
await pipeline(Readable.fromWeb(result.stream()), createWriteStream(out));
console.log(JSON.stringify({ tool, size, ms, bytesRead, maxRss, outSize: result.size, note }));
