import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shortcutFor, suppressesDefault } from '../../web/js/ui/keys.js';

const calm = { sheetOpen: false, locked: false, typing: false, onDayPicker: false, view: 'day' };

test('keyboard shortcuts map keys to actions only when nothing else owns the key', () => {
  const cases = [
    [{ key: '+' }, {}, 'add-in'],
    [{ key: '=' }, {}, 'add-in'],
    [{ key: '-' }, {}, 'add-out'],
    [{ key: '_' }, {}, 'add-out'],
    [{ key: 'ArrowLeft' }, {}, 'day-prev'],
    [{ key: 'ArrowRight' }, {}, 'day-next'],
    [{ key: 'ArrowLeft' }, { view: 'month' }, null],
    [{ key: 'ArrowRight' }, { onDayPicker: true }, null],
    [{ key: '+' }, { onDayPicker: true }, 'add-in'],
    [{ key: '+' }, { typing: true }, null],
    [{ key: '-' }, { sheetOpen: true }, null],
    [{ key: '+' }, { locked: true }, null],
    [{ key: '+', ctrlKey: true }, {}, null],
    [{ key: '-', metaKey: true }, {}, null],
    [{ key: '=', altKey: true }, {}, null],
    [{ key: 'a' }, {}, null],
    [{ key: 'z', ctrlKey: true }, { undoShown: true }, 'undo'],
    [{ key: 'Z', ctrlKey: true }, { undoShown: true, view: 'expected' }, 'undo'],
    [{ key: 'z', ctrlKey: true }, {}, null],
    [{ key: 'z' }, { undoShown: true }, null],
    [{ key: 'z', ctrlKey: true, altKey: true }, { undoShown: true }, null],
    [{ key: 'z', ctrlKey: true }, { undoShown: true, typing: true }, null],
    [{ key: 'z', ctrlKey: true }, { undoShown: true, sheetOpen: true }, null],
  ];
  for (const [event, facts, expected] of cases) {
    assert.equal(shortcutFor(event, { ...calm, ...facts }), expected, JSON.stringify([event, facts]));
  }
});

test('only the adding keys lose their own meaning', () => {
  assert.deepEqual(['add-in', 'add-out', 'day-prev', 'day-next'].map(suppressesDefault), [true, true, false, false]);
});
