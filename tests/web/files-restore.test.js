import { test } from 'node:test';
import assert from 'node:assert/strict';
import { restoreProgress, restoreSummary } from '../../web/js/views/files-rules.js';

test('the Restore sheet names the file, counts its books and entries and gives the UTC day it was saved', () => {
  const cases = [
    [['quillfen-backup-06-03-2025.json', { books: 1, entries: 1 }, '2025-03-05T20:15:00.123Z'],
      '<p>File: <b>quillfen-backup-06-03-2025.json</b><br>1 book, 1 entry, saved 05-03-2025.</p>'],
    [['b.json', { books: 2, entries: 0 }, undefined], '<p>File: <b>b.json</b><br>2 books, 0 entries.</p>'],
    [['<img src=x>.json', { books: 3, entries: 100000 }, null], '<p>File: <b>&lt;img src=x&gt;.json</b><br>3 books, 100000 entries.</p>'],
  ];
  for (const [args, first] of cases) {
    const [paragraph, choices] = restoreSummary(...args).text.split('\n');
    assert.equal(paragraph, first);
    assert.equal(choices.trim(), '<p><b>Replace</b> removes what is on this device now and loads the backup. '
      + "<b>Merge</b> keeps current entries and adds the backup's.</p>");
  }
});

test('the progress line counts the entries written of those in the file', () => {
  assert.equal(restoreProgress(40000, 100000), 'Restoring… 40,000 of 100,000 entries');
  assert.equal(restoreProgress(0, 1), 'Restoring… 0 of 1 entry');
});
