// What the web package's tests share: where the builds are, the command line
// run over files, and recordings made of parts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const fixtures = join(root, 'tests/fixtures');
export const webBuild = resolve(process.env.VANTROLISCA_WEB_BUILD ?? join(root, 'build-web/web'));
export const packageDir = join(webBuild, 'package');
export const cli = resolve(process.env.VANTROLISCA_CLI ?? join(root, 'build/cli/vantrolisca-cli'));

// A scratch folder, removed when the process ends.
const scratches = [];
process.on('exit', () => scratches.forEach((dir) => rmSync(dir, { recursive: true, force: true })));
export function scratch(name) {
  scratches.push(mkdtempSync(join(tmpdir(), `vantrolisca-${name}-`)));
  return scratches.at(-1);
}

// Every recording among the fixtures, sub-folders too.
export function fixtureFiles(dir = fixtures) {
  const found = [];
  for (const entry of readdirSync(dir).sort()) {
    const path = join(dir, entry);
    if (statSync(path).isDirectory()) found.push(...fixtureFiles(path));
    else if (/\.(mkv|webm|mka|mk3d)$/.test(entry)) found.push(path);
  }
  return found;
}

// `vantrolisca-cli COMMAND --json` over the files: each file's object by path.
export function cliJson(command, files) {
  let out;
  try {
    out = execFileSync(cli, [command, '--json', ...files], { encoding: 'utf8', maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (error) {
    // 1 and 3 say how the files ended; their objects are on standard output all the same.
    if (error.status !== 1 && error.status !== 3) throw error;
    out = error.stdout;
  }
  const objects = new Map();
  for (const line of out.split('\n').filter(Boolean)) {
    const object = JSON.parse(line);
    objects.set(object.path, object);
  }
  return objects;
}

// What the command line's --json and the package's report both hold about a
// recording (the package has no backup, and names no path but the Blob's).
export function shared(report) {
  const { path, command, backup_made, backup_path, bytes_read, reads, blob, change, ...rest } = report;
  return rest;
}

// A Blob of `size` zero bytes, made of one 1 MiB buffer over and over (Blobs
// of Blobs share their parts), so that it takes no more memory than that.
export function zeros(size) {
  const kChunk = 1 << 20;
  const parts = [];
  let whole = Math.floor(size / kChunk);
  for (let block = new Blob([new Uint8Array(kChunk)]); whole > 0; block = new Blob([block, block]), whole >>= 1) {
    if (whole & 1) parts.push(block);
  }
  parts.push(new Blob([new Uint8Array(size % kChunk)]));
  return new Blob(parts);
}

// An EBML element's header: its ID's bytes and the shortest size field for `dataSize`.
export function element(idBytes, dataSize) {
  let length = 1;
  while (BigInt(dataSize) >= 2n ** BigInt(7 * length) - 1n) length++;
  const header = new Uint8Array(idBytes.length + length);
  header.set(idBytes);
  let size = BigInt(dataSize) | (1n << BigInt(7 * length));
  for (let i = header.length - 1; i >= idBytes.length; i--) {
    header[i] = Number(size & 0xffn);
    size >>= 8n;
  }
  return header;
}

// The EBML ID of a Cluster.
export const kCluster = [0x1f, 0x43, 0xb6, 0x75];

// Where the recording's Clusters start (by their ID, after the head).
export function clusterStarts(bytes) {
  const starts = [];
  for (let i = 0; i + 4 <= bytes.length; i++) {
    if (kCluster.every((b, k) => bytes[i + k] === b)) starts.push(i);
  }
  return starts;
}

// A recording grown to `size` bytes, as a long one is: a Void of zeros after
// its first Cluster, its last Clusters at the end; all of it Blob parts over
// the recording's own bytes.
export function grown(bytes, size) {
  const at = clusterStarts(bytes)[1];
  const gap = size - bytes.length;
  const header = element([0xec], gap - 6);
  return new Blob([bytes.subarray(0, at), header, zeros(gap - header.length), bytes.subarray(at)]);
}
