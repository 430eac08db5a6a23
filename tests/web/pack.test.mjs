// The package as an app gets it: `npm pack` of the build, installed into an
// empty project, imported by name there under Node.js, and its declarations
// compiled against an app's TypeScript.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { cliJson, fixtures, packageDir, root, scratch, shared } from './support.mjs';

const project = scratch('app');
let tarball;

before(() => {
  const packed = JSON.parse(execFileSync('npm', ['pack', '--json', '--pack-destination', project], { cwd: packageDir, encoding: 'utf8' }))[0];
  tarball = { ...packed, path: join(project, packed.filename) };
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  execFileSync('npm', ['install', '--no-audit', '--no-fund', '--offline', tarball.path], { cwd: project, stdio: 'ignore' });
});

test('the tarball holds the module, its declarations and the core, and little else', () => {
  const files = tarball.files.map((f) => f.path).sort();
  assert.deepEqual(files, ['LICENSE', 'README.md', 'dist/vantrolisca-core.mjs', 'dist/vantrolisca-core.wasm', 'index.d.ts', 'index.js', 'package.json']);
  assert.ok(statSync(tarball.path).size < 1 << 20, `${tarball.size} bytes packed`);
});

test('an app imports it by name and measures as the command line does', () => {
  const recording = join(fixtures, 'chromium_live.webm');
  writeFileSync(
    join(project, 'main.js'),
    `import { readFileSync } from 'node:fs';
     import { measure, repair } from 'vantrolisca';
     const blob = new Blob([readFileSync(process.argv[2])]);
     const m = await measure(blob);
     const r = await repair(blob);
     console.log(JSON.stringify({ m, outcome: r.outcome, size: r.blob.size }));`,
  );
  const out = JSON.parse(execFileSync('node', ['main.js', recording], { cwd: project, encoding: 'utf8' }));
  assert.deepEqual(shared(out.m), shared(cliJson('check', [recording]).get(recording)));
  assert.equal(out.outcome, 'added');
  assert.equal(out.size, statSync(recording).size);
});

test('its declarations type an app', () => {
  writeFileSync(
    join(project, 'app.ts'),
    `import { measure, repair, repairFile, undo, VantroliscaError, type Report } from 'vantrolisca';
     export async function fix(blob: Blob, handle: FileSystemFileHandle): Promise<number | null> {
       try {
         const m: Report = await measure(blob);
         const r = await repair(blob);
         if (r.change) undo(r.blob, r.change).size.toFixed();
         await repairFile(handle);
         return m.measured_seconds;
       } catch (error) {
         if (error instanceof VantroliscaError) return error.code.length;
         throw error;
       }
     }
     // @ts-expect-error a Blob is needed
     measure('recording.webm');`,
  );
  const tsc = join(root, 'node_modules/typescript/bin/tsc');
  execFileSync('node', [tsc, '--noEmit', '--strict', '--target', 'es2022', '--module', 'nodenext', '--lib', 'es2022,dom', 'app.ts'], {
    cwd: project,
    encoding: 'utf8',
  });
});
