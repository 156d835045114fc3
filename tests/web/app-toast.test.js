import { test } from 'node:test';
import assert from 'node:assert/strict';
import { toastDuration } from '../../web/js/ui/toast.js';

test('a toast stays 4.5 s, at least 7 s with an action, and until dismissed with 0', () => {
  const cases = [
    [undefined, false, 4500],
    [undefined, true, 7000],
    [2000, false, 2000],
    [2000, true, 7000],
    [9000, true, 9000],
    [0, false, 0],
    [0, true, 0],
  ];
  for (const [ms, hasAction, expected] of cases) assert.equal(toastDuration(ms, hasAction), expected, `${ms} ${hasAction}`);
});
