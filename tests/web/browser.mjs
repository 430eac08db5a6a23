// Headless Chromium (Debian's, through playwright-core) and a static server
// on loopback for the page and the package.
import { execFileSync } from 'node:child_process';
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

import { chromium } from 'playwright-core';

import { webBuild } from './support.mjs';

const testPages = new URL('pages', import.meta.url).pathname;

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.ts': 'application/xml',
  '.json': 'application/json',
  '.webm': 'video/webm',
  '.mkv': 'video/x-matroska',
};

// Serves the web build (the page and the package) on 127.0.0.1, the test
// pages under /tests/; `routes` answers paths of its own (a function of the request).
export async function serve(routes = {}) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (routes[path]) return routes[path](request, response);
    const [root, rest] = path.startsWith('/tests/') ? [testPages, path.slice(6)] : [webBuild, path];
    const file = normalize(join(root, rest.endsWith('/') ? `${rest}index.html` : rest));
    if (!file.startsWith(root)) return response.writeHead(403).end();
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
    } catch {
      return response.writeHead(404).end();
    }
    response.writeHead(200, { 'content-type': kTypes[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

function onPath(name) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

// The browser found on PATH, or where VANTROLISCA_CHROMIUM says.
export const chromiumPath = process.env.VANTROLISCA_CHROMIUM ?? onPath('chromium') ?? onPath('chromium-browser');
export const firefoxPath = process.env.VANTROLISCA_FIREFOX ?? onPath('firefox-esr') ?? onPath('firefox');

// Playwright gives each launch a new profile and passes --no-sandbox itself;
// these keep Chromium off the network and away from its own services, and let
// media play without a click first.
export const kChromiumArgs = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

export function launchChromium() {
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: kChromiumArgs });
}

// With a profile on disk in `dir` (Playwright's own launches keep theirs in
// memory, with a small storage quota): a browser context.
export function launchChromiumProfile(dir, options = {}) {
  return chromium.launchPersistentContext(dir, { executablePath: chromiumPath, headless: true, args: kChromiumArgs, ...options });
}
