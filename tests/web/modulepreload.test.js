// index.html names every module of the start-up in <link rel="modulepreload">,
// so that the web view asks for them all while it reads the page instead of
// one import level at a time. A module added to or dropped from the imports
// must be added to or dropped from that list too; this test says which.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), '../../web');
const ENTRY = '/js/app.js';

/** The page paths of every module a module imports statically, itself first. */
function staticImportGraph(entry) {
  const found = new Set();
  const visit = (pagePath) => {
    if (found.has(pagePath)) return;
    found.add(pagePath);
    const file = join(WEB, pagePath);
    const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest,
      false, ts.ScriptKind.JS);
    for (const statement of source.statements) {
      const from = (ts.isImportDeclaration(statement) || ts.isExportDeclaration(statement))
        && statement.moduleSpecifier;
      if (from && ts.isStringLiteral(from)) {
        visit('/' + relative(WEB, join(dirname(file), from.text)).split('\\').join('/'));
      }
    }
  };
  visit(entry);
  return found;
}

/** The href of every <link rel="modulepreload"> of a page, in order. */
function modulePreloads(page) {
  return [...page.matchAll(/<link\b[^>]*\brel="modulepreload"[^>]*>/g)]
    .map(([link]) => /\bhref="([^"]*)"/.exec(link)?.[1]);
}

test('index.html preloads exactly the modules app.js imports, each once', () => {
  const page = readFileSync(join(WEB, 'index.html'), 'utf8');
  const listed = modulePreloads(page);
  const wanted = staticImportGraph(ENTRY);
  wanted.delete(ENTRY);

  const missing = [...wanted].filter((path) => !listed.includes(path)).sort();
  const extra = listed.filter((path) => !wanted.has(path));
  const twice = listed.filter((path, i) => listed.indexOf(path) !== i);
  assert.deepEqual({ missing, extra, twice }, { missing: [], extra: [], twice: [] });

  // The preloads are useful only while the page's head is still being read.
  const head = page.slice(0, page.indexOf('</head>'));
  assert.equal(modulePreloads(head).length, listed.length, 'every modulepreload is in the head');
});
