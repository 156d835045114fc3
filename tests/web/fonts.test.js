// The font list's missing head: parsed from the style sheet as written, and
// cut only as far as the first family the machine has, never past the
// generic family at its end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fontFamilies, missingLead } from '../../web/js/ui/fonts.js';

const css = readFileSync(new URL('../../web/app.css', import.meta.url), 'utf8');
const STACK = fontFamilies(/--font:\s*([^;]+);/.exec(css)[1]);

test('the style sheet\'s list parses into its families, quotes kept as CSS needs them', () => {
  assert.deepEqual(STACK, ['system-ui', '-apple-system', '"Segoe UI"', 'Roboto', '"Noto Sans"', '"Helvetica Neue"', 'Arial', 'sans-serif']);
});

test('the missing head ends at the first family the machine has', () => {
  const cases = [
    { has: STACK, skip: 0 },
    { has: ['Arial', 'sans-serif'], skip: 6 },
    { has: ['"Noto Sans"', 'Arial'], skip: 4 },
    // Nothing but the generic family: it stays, whatever the engine says of it.
    { has: [], skip: STACK.length - 1 },
  ];
  for (const { has, skip } of cases) {
    assert.equal(missingLead(STACK, (family) => has.includes(family)), skip, has.join(' '));
  }
  assert.equal(missingLead([], () => false), 0);
});
