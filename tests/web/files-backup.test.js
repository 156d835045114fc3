import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { STORES, closeDB, getAll, openDB, put, putMany, setClock, setSetting } from '../../web/js/db.js';
import {
  backupName, backupText, makeBackup, restoreBackup, restoreData, validateBackup,
} from '../../web/js/files/backup.js';

const NOW = '2025-03-05T20:15:00.123Z';
const LATER = '2025-04-01T08:00:00.000Z';

/** A file that passes every check; `change` edits a copy of it. */
function goodFile(change = (data) => data) {
  return change({
    app: 'korvane-quillfen',
    format: 1,
    exportedAt: NOW,
    books: [{ id: 'b1', name: 'Shop', opening: 0, createdAt: NOW }],
    entries: [{ id: 'e1', bookId: 'b1', type: 'in', amount: 500, date: '2025-03-05', category: 'Sales' }],
    categories: [{ id: 'c1', name: 'Sales', kind: 'in', order: 0 }],
    parties: [{ id: 'p1', bookId: 'b1', name: 'Ravi' }],
    settings: { currency: '€', theme: 'dark', activeBookId: 'b1' },
  });
}

/** Every store's records, by store name. */
async function everything() {
  const all = {};
  for (const store of STORES) all[store] = await getAll(store);
  return all;
}

function freshDatabase() {
  beforeEach(async () => {
    await closeDB();
    await openDB(new IDBFactory());
    setClock(() => new Date(NOW));
  });
  afterEach(async () => {
    setClock();
    await closeDB();
  });
}

describe('checking a backup file', () => {
  test('each refusal has its sentence, and the first failed check is the one reported', () => {
    const cases = [
      ['nothing', undefined, 'This is not a Quillfen backup file.'],
      ['null', null, 'This is not a Quillfen backup file.'],
      ['a list', [goodFile()], 'This is not a Quillfen backup file.'],
      ['a number', 42, 'This is not a Quillfen backup file.'],
      ['a text', 'korvane-quillfen', 'This is not a Quillfen backup file.'],
      ['another app', goodFile((d) => ({ ...d, app: 'korvane-other' })), 'This is not a Quillfen backup file.'],
      ['no app', goodFile(({ app, ...rest }) => rest), 'This is not a Quillfen backup file.'],
      ['format 2', goodFile((d) => ({ ...d, format: 2 })), 'This backup is from a newer version. Update the app first.'],
      ['format 2 and no books', goodFile((d) => ({ ...d, format: 2, books: [] })),
        'This backup is from a newer version. Update the app first.'],
      ['books missing', goodFile(({ books, ...rest }) => rest), 'Backup is damaged (books missing).'],
      ['books not a list', goodFile((d) => ({ ...d, books: { b1: {} } })), 'Backup is damaged (books missing).'],
      ['a book without id, entries missing', goodFile(({ entries, ...rest }) => ({ ...rest, books: [{ name: 'x' }] })),
        'Backup is damaged (books).'],
      ['a book with a number id', goodFile((d) => ({ ...d, books: [{ id: 7 }] })), 'Backup is damaged (books).'],
      ['a book that is null', goodFile((d) => ({ ...d, books: [null] })), 'Backup is damaged (books).'],
      ['entries missing', goodFile(({ entries, ...rest }) => rest), 'Backup is damaged (entries missing).'],
      ['an entry that is a text', goodFile((d) => ({ ...d, entries: ['e1'] })), 'Backup is damaged (entries).'],
      ['categories missing', goodFile(({ categories, ...rest }) => rest), 'Backup is damaged (categories missing).'],
      ['a category without id', goodFile((d) => ({ ...d, categories: [{ name: 'x' }] })), 'Backup is damaged (categories).'],
      ['parties missing', goodFile(({ parties, ...rest }) => rest), 'Backup is damaged (parties missing).'],
      ['a party without id before a bad entry', goodFile((d) => ({ ...d, parties: [{}], entries: [{ id: 'e' }] })),
        'Backup is damaged (parties).'],
      // Records the screens could not draw, or figures that could not add up exactly.
      ['a book whose name is a number', goodFile((d) => ({ ...d, books: [{ id: 'b', name: 42 }] })), 'Backup is damaged (books).'],
      ['a book opening as text', goodFile((d) => ({ ...d, books: [{ id: 'b', opening: '500' }] })), 'Backup is damaged (books).'],
      ['a book opening as a fraction', goodFile((d) => ({ ...d, books: [{ id: 'b', opening: 0.5 }] })), 'Backup is damaged (books).'],
      ['a category whose name is a list', goodFile((d) => ({ ...d, categories: [{ id: 'c', name: [[['Food']]] }] })),
        'Backup is damaged (categories).'],
      ['a party whose name is an object', goodFile((d) => ({ ...d, parties: [{ id: 'p', name: { first: 'Ravi' } }] })),
        'Backup is damaged (parties).'],
    ];
    const badEntries = [
      { type: 'both' }, { type: undefined }, { amount: 12.5 }, { amount: '500' }, { amount: null },
      { date: '2025-3-05' }, { date: '2025-03-5' }, { date: '05-03-2025' }, { date: '2025-03-05T00:00' }, { date: 20250305 },
      { amount: 2 ** 60 }, { note: ['a'] }, { category: 5 }, { mode: { kind: 'Cash' } },
    ];
    for (const bad of badEntries) {
      cases.push([`an entry with ${JSON.stringify(bad)}`,
        goodFile((d) => ({ ...d, entries: [d.entries[0], { ...d.entries[0], id: 'e2', ...bad }], books: [] })),
        'Backup is damaged (an entry is not valid).']);
    }
    cases.push(['no books', goodFile((d) => ({ ...d, books: [] })), 'Backup has no books.']);
    for (const [name, data, message] of cases) {
      assert.throws(() => validateBackup(data), { name: 'BackupError', message }, name);
    }
  });

  test('a good file gives its counts; format 0, 1 or none, any sign of whole amounts and no settings pass', () => {
    const cases = [
      goodFile(),
      goodFile((d) => ({ ...d, format: 0 })),
      goodFile(({ format, settings, ...rest }) => rest),
      goodFile((d) => ({ ...d, entries: [...d.entries, { id: 'e2', type: 'out', amount: -3, date: '9999-99-99' }] })),
      goodFile((d) => ({ ...d, parties: [], categories: [{ id: 'c' }], entries: [] })),
      goodFile((d) => ({ ...d, books: [{ id: 'b', name: null, opening: null }], parties: [{ id: 'p', name: null }],
        entries: [{ ...d.entries[0], note: null, category: null }] })),
    ];
    assert.deepEqual(cases.map(validateBackup), [
      { books: 1, entries: 1 }, { books: 1, entries: 1 }, { books: 1, entries: 1 }, { books: 1, entries: 2 },
      { books: 1, entries: 0 }, { books: 1, entries: 1 },
    ]);
  });
});

describe('what a restore writes', () => {
  test('only the currency, theme and open book settings come along, each as the file has it', () => {
    const cases = [
      [{ currency: '$', theme: 'light', activeBookId: 'b1', pin: { salt: 's', hash: 'h' }, lastBackup: '2025-01-01' },
        { currency: '$', theme: 'light', activeBookId: 'b1' }],
      [{ theme: null, account: { token: 't' } }, { theme: null }],
      [undefined, {}],
      [['currency'], {}],
    ];
    for (const [settings, expected] of cases) {
      assert.deepEqual(restoreData(goodFile((d) => ({ ...d, settings }))).settings, expected);
    }
  });
});

describe('the backup file', () => {
  freshDatabase();

  test('holds every record of the four stores and three settings, in the file order, never the PIN', async () => {
    const book = { id: 'b1', name: 'Shop', opening: -500, createdAt: NOW, extra: { kept: true } };
    await put('books', book);
    await putMany('entries', [
      { id: 'e2', bookId: 'b1', type: 'out', amount: 5, date: '2025-03-01', status: 'expected' },
      { id: 'e1', bookId: 'other', type: 'in', amount: 7, date: '2025-03-02' },
    ]);
    await put('categories', { id: 'c1', name: 'Food', kind: 'out', order: 1 });
    for (const [key, value] of [['pin', { salt: 's', hash: 'h' }], ['theme', 'dark'], ['lastBackup', '2025-01-01'],
      ['account', { token: 't' }], ['activeBookId', 'b1'], ['lastMode', { in: 'UPI', out: 'Cash' }]]) {
      await setSetting(key, value);
    }

    const backup = await makeBackup();
    assert.deepEqual(Object.keys(backup),
      ['app', 'format', 'exportedAt', 'books', 'entries', 'categories', 'parties', 'settings']);
    assert.equal(backup.app, 'korvane-quillfen');
    assert.equal(backup.format, 1);
    assert.equal(backup.exportedAt, NOW);
    assert.deepEqual(backup.books, [{ ...book, updatedAt: NOW }]);
    assert.deepEqual(backup.entries.map((e) => e.id), ['e1', 'e2']);
    assert.deepEqual(backup.parties, []);
    assert.deepEqual(backup.settings, { activeBookId: 'b1', theme: 'dark' });

    const text = backupText(backup);
    assert.ok(text.startsWith('{\n "app": "korvane-quillfen",\n "format": 1,\n'), text.slice(0, 60));
    assert.ok(text.includes('\n "books": [\n  {\n   "id": "b1",'));
    assert.ok(text.endsWith('\n}'));
    assert.deepEqual(JSON.parse(text), backup);
  });

  test('an empty store gives empty lists and no settings', async () => {
    const backup = await makeBackup();
    assert.deepEqual([backup.books, backup.entries, backup.categories, backup.parties, backup.settings],
      [[], [], [], [], {}]);
  });

  test('is named after the local day it is written', () => {
    assert.equal(backupName(new Date(2025, 2, 5, 23, 59)), 'quillfen-backup-05-03-2025.json');
    assert.equal(backupName(new Date(2024, 11, 31, 0, 0)), 'quillfen-backup-31-12-2024.json');
  });
});

describe('restoring', () => {
  freshDatabase();

  /** A device with two books, an entry in each, a party, a PIN and settings. */
  async function device() {
    await putMany('books', [{ id: 'b1', name: 'Old shop', createdAt: NOW }, { id: 'b2', name: 'Home', createdAt: NOW }]);
    await putMany('entries', [
      { id: 'e1', bookId: 'b1', type: 'out', amount: 1, date: '2024-01-01' },
      { id: 'e9', bookId: 'b2', type: 'in', amount: 9, date: '2024-01-09' },
    ]);
    await put('parties', { id: 'p9', bookId: 'b2', name: 'Asha' });
    for (const [key, value] of [['pin', { salt: 's', hash: 'h' }], ['currency', '₹'], ['lastMode', { in: 'UPI', out: 'Bank' }]]) {
      await setSetting(key, value);
    }
    setClock(() => new Date(LATER));
  }

  const ids = (records) => records.map((r) => r.id);

  test('merge keeps what the file does not hold and takes the file\'s copy of the rest', async () => {
    await device();
    await restoreBackup(goodFile(), false);
    const all = await everything();
    assert.deepEqual(ids(all.books), ['b1', 'b2']);
    assert.equal(all.books[0].name, 'Shop');
    assert.deepEqual(ids(all.entries), ['e1', 'e9']);
    assert.deepEqual(all.entries[0], { ...goodFile().entries[0], updatedAt: LATER });
    assert.deepEqual(ids(all.parties), ['p1', 'p9']);
    const stamps = (records) => records.map((r) => r.updatedAt);
    assert.deepEqual([stamps(all.books), stamps(all.entries), stamps(all.parties)],
      [[LATER, NOW], [LATER, NOW], [LATER, NOW]]);
  });

  test('replace leaves exactly the file\'s records, keeps the PIN and every setting the file does not name', async () => {
    await device();
    await restoreBackup(goodFile((d) => ({ ...d, settings: { ...d.settings, pin: null, lastMode: 'x' } })), true);
    const all = await everything();
    assert.deepEqual([ids(all.books), ids(all.entries), ids(all.categories), ids(all.parties)], [['b1'], ['e1'], ['c1'], ['p1']]);
    assert.deepEqual(all.settings, [
      { key: 'activeBookId', value: 'b1' },
      { key: 'currency', value: '€' },
      { key: 'lastMode', value: { in: 'UPI', out: 'Bank' } },
      { key: 'pin', value: { salt: 's', hash: 'h' } },
      { key: 'theme', value: 'dark' },
    ]);
  });

  test('a file without settings restores the records and touches no setting', async () => {
    await device();
    const before = (await everything()).settings;
    await restoreBackup(goodFile(({ settings, ...rest }) => rest), true);
    assert.deepEqual((await everything()).settings, before);
  });

  test('a refused file, or a write that fails half way, leaves the store as it was', async () => {
    await device();
    const before = await everything();
    await assert.rejects(restoreBackup(goodFile((d) => ({ ...d, books: [] })), true), { message: 'Backup has no books.' });
    // A value the store cannot keep, found only while writing: the earlier writes go too.
    const unstorable = goodFile((d) => ({ ...d, parties: [{ id: 'p1', bookId: 'b1', name: 'x', phone: () => 'x' }] }));
    await assert.rejects(restoreBackup(unstorable, true), { name: 'DataCloneError' });
    assert.deepEqual(await everything(), before);
  });

  test('progress counts the file\'s entries as they are written, up to all of them', async () => {
    const entries = Array.from({ length: 250 }, (_, i) => ({
      id: `e${String(i).padStart(3, '0')}`, bookId: 'b1', type: 'in', amount: i, date: '2025-01-01',
    }));
    const heard = [];
    await restoreBackup(goodFile((d) => ({ ...d, entries })), false, (written, total) => heard.push([written, total]));
    assert.equal(heard.length, 250);
    assert.deepEqual(heard.at(0), [1, 250]);
    assert.deepEqual(heard.at(-1), [250, 250]);
    assert.ok(heard.every(([written], i) => written === i + 1));
    assert.equal((await getAll('entries')).length, 250);
  });

  test('a backup restored by replace on another device gives it the same ledger and display settings', async () => {
    await putMany('books', [{ id: 'b1', name: 'Shop', createdAt: NOW }]);
    await putMany('entries', [{ id: 'e1', bookId: 'b1', type: 'in', amount: 5, date: '2025-01-01', note: '<b>&</b>' }]);
    await put('categories', { id: 'c1', name: 'Sales', kind: 'in' });
    await setSetting('theme', 'light');
    await setSetting('pin', { salt: 'a', hash: 'b' });
    const text = backupText(await makeBackup());

    await closeDB();
    await openDB(new IDBFactory());
    setClock(() => new Date(LATER));
    await device();
    await restoreBackup(JSON.parse(text), true);
    const all = await everything();
    const withoutStamp = (records) => records.map(({ updatedAt, ...rest }) => rest);
    const file = JSON.parse(text);
    assert.deepEqual(withoutStamp(all.books), withoutStamp(file.books));
    assert.deepEqual(withoutStamp(all.entries), withoutStamp(file.entries));
    assert.deepEqual(withoutStamp(all.categories), withoutStamp(file.categories));
    assert.deepEqual(all.parties, []);
    assert.deepEqual(all.settings.find((row) => row.key === 'theme'), { key: 'theme', value: 'light' });
    assert.deepEqual(all.settings.find((row) => row.key === 'pin'), { key: 'pin', value: { salt: 's', hash: 'h' } });
  });
});
