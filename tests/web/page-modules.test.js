// The page lists every module that app.js imports, at any depth, as a
// modulepreload, so that the engine fetches them all at once rather than one
// level of imports after another. This keeps that list whole and exact as
// modules come and go.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), '../../web');

// Static imports and re-exports only: a module loaded with import() is
// fetched when it is needed, not at start.
const STATIC_IMPORT = /^(?:import|export)\s+(?:[\w$*{},\s]+?\s+from\s+)?['"]([^'"]+)['"]/gm;

/** Every module `entry` imports, directly or not, as a path of the page. */
function importedModules(entry) {
  const found = new Set();
  const queue = [join(WEB, entry)];
  while (queue.length) {
    const file = /** @type {string} */ (queue.shift());
    for (const [, specifier] of readFileSync(file, 'utf8').matchAll(STATIC_IMPORT)) {
      const imported = resolve(dirname(file), specifier);
      const path = `/${relative(WEB, imported)}`;
      if (!found.has(path)) {
        found.add(path);
        queue.push(imported);
      }
    }
  }
  return found;
}

test('the page preloads exactly the modules app.js imports', () => {
  const page = readFileSync(join(WEB, 'index.html'), 'utf8');
  const preloaded = [...page.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((match) => match[1]);
  assert.equal(new Set(preloaded).size, preloaded.length, 'a module listed twice');
  assert.deepEqual(new Set(preloaded), importedModules('js/app.js'));
});
