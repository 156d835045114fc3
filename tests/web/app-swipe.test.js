import { test } from 'node:test';
import assert from 'node:assert/strict';
import { classifyMove, dragOffset, restsOpen } from '../../web/js/ui/swipe.js';

test('a drag becomes a swipe only when clearly sideways, and a scroll when it goes down first', () => {
  const cases = [
    [[13, 0], 'swipe'],
    [[-13, 8], 'swipe'],
    [[12, 0], 'wait'],
    [[15, 10], 'wait'],
    [[15, 13], 'scroll'],
    [[0, 13], 'scroll'],
    [[5, -13], 'scroll'],
  ];
  for (const [[dx, dy], meaning] of cases) assert.equal(classifyMove(dx, dy), meaning, `${dx},${dy}`);
});

test('the face follows the pointer from its resting place, between 140 px left and home', () => {
  const cases = [
    [false, -50, -50],
    [false, -300, -140],
    [false, 30, 0],
    [true, 20, -76],
    [true, 200, 0],
    [true, -100, -140],
  ];
  for (const [wasOpen, dx, offset] of cases) assert.equal(dragOffset(wasOpen, dx), offset, `${wasOpen} ${dx}`);
});

test('a row rests open only when released more than 56 px to the left', () => {
  assert.equal(restsOpen(dragOffset(false, -56)), false);
  assert.equal(restsOpen(dragOffset(false, -57)), true);
  // An open row dragged 40 px or more to the right closes.
  assert.equal(restsOpen(dragOffset(true, 40)), false);
  assert.equal(restsOpen(dragOffset(true, 39)), true);
});
