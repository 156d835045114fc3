// Damaged backup files through the restore: members dropped, values of the
// wrong type, numbers no double holds, nesting far deeper than any record,
// bytes that are no UTF-8, truncations. The file is read the way the Restore
// sheet reads one (the bytes decoded as UTF-8 with replacement, then
// JSON.parse), and each one must either be refused with the sentence that
// the first failed check gives, leaving every store exactly as it was, or be
// restored whole. The expected sentence comes from the checks written out
// again here, in their order.
//
// QUILLFEN_FUZZ_SEED repeats a run (each failure names its seed and case);
// QUILLFEN_FUZZ_COUNT sets how many files are tried (scripts/soak raises it).
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { STORES, closeDB, getAll, openDB, putMany, setClock, setSetting } from '../../web/js/db.js';
import { restoreBackup, validateBackup } from '../../web/js/files/backup.js';
import { getCurrency, setCurrency } from '../../web/js/util.js';
import { randomFrom } from '../seeded-random.js';

const SEED = Number(process.env.QUILLFEN_FUZZ_SEED ?? 20251213) >>> 0;
// A few seconds by default; the soak runs 100,000.
const COUNT = Number(process.env.QUILLFEN_FUZZ_COUNT ?? 2000);
const NOW = '2025-06-01T10:00:00.000Z';

// ---------------------------------------------------------------------------
// The checks, written out again from their description.

const LISTS = ['books', 'entries', 'categories', 'parties'];
const CARRIED_SETTINGS = ['currency', 'theme', 'activeBookId'];

const plainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const fourDigitsDate = (v) => typeof v === 'string' && v.length === 10
  && [...v].every((ch, i) => (i === 4 || i === 7 ? ch === '-' : ch >= '0' && ch <= '9'));

/** The sentence the first failed check gives, or null for a file that passes. */
function expectedRefusal(data) {
  if (!plainObject(data) || data.app !== 'korvane-quillfen') return 'This is not a Quillfen backup file.';
  // A version is a number, or text that reads as one; a list or an object names none.
  if (typeof data.format !== 'object' && data.format > 1) return 'This backup is from a newer version. Update the app first.';
  // The fields a record shows as text: missing, null or text.
  const drawn = { books: ['name'], entries: ['category', 'mode', 'note'], categories: ['name'], parties: ['name'] };
  const textOrNothing = (record, store) => drawn[store].every((f) => record[f] === undefined || record[f] === null
    || typeof record[f] === 'string');
  const exactPaise = (v) => typeof v === 'number' && Number.isFinite(v) && Math.trunc(v) === v && Math.abs(v) <= 2 ** 53 - 1;
  for (const store of LISTS) {
    if (!Array.isArray(data[store])) return `Backup is damaged (${store} missing).`;
    for (const record of data[store]) {
      if (!plainObject(record) || typeof record.id !== 'string') return `Backup is damaged (${store}).`;
      if (store === 'entries') continue;
      if (!textOrNothing(record, store)) return `Backup is damaged (${store}).`;
      if (store === 'books' && record.opening !== undefined && record.opening !== null && !exactPaise(record.opening)) {
        return `Backup is damaged (${store}).`;
      }
    }
  }
  for (const entry of data.entries) {
    const wellFormed = ['in', 'out'].includes(entry.type) && exactPaise(entry.amount) && fourDigitsDate(entry.date)
      && textOrNothing(entry, 'entries');
    if (!wellFormed) return 'Backup is damaged (an entry is not valid).';
  }
  if (data.books.length === 0) return 'Backup has no books.';
  return null;
}

// ---------------------------------------------------------------------------
// Files: a sound one, then damaged.

// Few ids, so that files and the device share records and a merge replaces some.
const id = (r, prefix) => `${prefix}${r.int(6)}`;
const NAMES = ['Shop', 'Ravi', 'Sales', '<img src=x onerror=alert(1)>', 'नमस्ते', '😀 कैश', '', ' x ', '\u0000', 'a'.repeat(300)];
const day = (r) => `20${10 + r.int(20)}-${String(1 + r.int(12)).padStart(2, '0')}-${String(1 + r.int(28)).padStart(2, '0')}`;

function soundFile(r) {
  const many = (n, make) => Array.from({ length: n }, make);
  const books = many(1 + r.int(3), () => ({ id: id(r, 'b'), name: r.pick(NAMES), opening: r.int(200000) - 100000, createdAt: NOW }));
  const entries = many(r.int(6), () => ({
    id: id(r, 'e'), bookId: r.pick(books).id, createdAt: NOW, type: r.pick(['in', 'out']), amount: 1 + r.int(1e7),
    category: r.pick(NAMES), mode: r.pick(['Cash', 'UPI', 'Card', 'Bank']), date: day(r), partyId: r.chance(0.5) ? id(r, 'p') : null,
    khata: r.chance(0.3), note: r.pick(NAMES), status: r.pick(['paid', 'expected', undefined]), updatedAt: NOW,
  }));
  const categories = many(r.int(4), (_, i) => ({ id: id(r, 'c'), name: r.pick(NAMES), kind: r.pick(['in', 'out', 'both']), order: i }));
  const parties = many(r.int(4), () => ({ id: id(r, 'p'), bookId: r.pick(books).id, name: r.pick(NAMES), createdAt: NOW }));
  const settings = { currency: r.pick(['₹', '$', 'AED ']), theme: r.pick(['light', 'dark', 'system']), activeBookId: books[0].id };
  if (r.chance(0.3)) settings.pin = { salt: 'from-file', hash: 'from-file' };
  const file = { app: 'korvane-quillfen', format: r.pick([1, 1, 0, undefined]), exportedAt: NOW, books, entries, categories, parties, settings };
  return JSON.parse(JSON.stringify(file));
}

// Raw JSON for what a parsed value cannot carry into JSON.stringify: numbers
// past a double, negative zero, nesting deeper than any record.
const nested = (depth, open, close, inner = '1') => `${open.repeat(depth)}${inner}${close.repeat(depth)}`;
const RAW = [
  '1e400', '-1e400', '123456789012345678901234567890', '9007199254740993', '1e308', '-0', '1.0e2', '5e-324', '0.1e1',
  '12.5', '"500"', '"in "', '"2025-1-05"', '"2025-01-05 "', '"٢٠٢٥-٠١-٠٥"', 'null', 'true', 'false', '[]', '{}', '""',
  '"korvane-quillfen"', '"Korvane-Quillfen"', '2', '1.5', '"2"', '[2]', '{"__proto__":{"id":"x"}}', '{"constructor":1}',
];
const deepRaw = (r) => {
  // The last is past what a structured clone copies.
  const depth = r.pick([10, 200, 1000, 20000]);
  return r.chance(0.5) ? nested(depth, '[', ']') : nested(depth, '{"a":', '}');
};
const rawValue = (r) => (r.chance(0.15) ? deepRaw(r) : r.pick(RAW));

// Near misses for the three fields every entry is checked for.
const ENTRY_NEAR_MISSES = {
  type: ['"IN"', '"in "', '"both"', '"expected"', 'null', '["in"]'],
  amount: ['12.5', '1e400', '-1e400', '5e-324', '"500"', 'null', '1e21', '-0', '-7', '0', '9007199254740993'],
  date: ['"2025-1-05"', '"2025-01-5"', '"2025-01-05T00:00"', '20250105', '"٢٠٢٥-٠١-٠٥"', '"2025/01/05"', '"0000-00-00"',
    '"9999-99-99"', '" 2025-01-05"', 'null'],
};

/** Places a raw JSON value somewhere; the marker is swapped for it after serialising. */
function mutateValue(r, file, raws) {
  const marker = `\u0001raw${raws.length}\u0001`;
  const entries = Array.isArray(file.entries) ? file.entries.filter(plainObject) : [];
  if (entries.length && r.chance(0.3)) {
    const field = r.pick(Object.keys(ENTRY_NEAR_MISSES));
    raws.push(r.pick(ENTRY_NEAR_MISSES[field]));
    r.pick(entries)[field] = marker;
    return;
  }
  raws.push(rawValue(r));
  const lists = LISTS.filter((store) => Array.isArray(file[store]) && file[store].length);
  const roll = r.int(6);
  if (roll === 5 && plainObject(file.settings)) {
    file.settings[r.pick(CARRIED_SETTINGS)] = marker;
    return;
  }
  if (roll === 0 || roll === 5 || !lists.length) {
    file[r.pick(['app', 'format', 'exportedAt', ...LISTS, 'settings'])] = marker;
    return;
  }
  const list = file[r.pick(lists)];
  const at = r.int(list.length);
  if (roll === 1) list[at] = marker;
  else if (!plainObject(list[at])) list.push(marker);
  else list[at][r.pick(['id', 'type', 'amount', 'date', 'bookId', 'name', 'extra', '__proto__'])] = marker;
}

function mutateShape(r, file) {
  const lists = LISTS.filter((store) => Array.isArray(file[store]));
  switch (r.int(6)) {
    case 0: delete file[r.pick(['app', 'format', 'exportedAt', ...LISTS, 'settings'])]; break;
    case 1: { // a field of a record dropped
      const list = lists.length ? file[r.pick(lists)] : [];
      const record = list.length ? list[r.int(list.length)] : null;
      if (plainObject(record)) delete record[r.pick(['id', 'type', 'amount', 'date', 'bookId', 'name'])];
      break;
    }
    case 2: if (lists.length) file[r.pick(lists)].length = 0; break;
    case 3: { // a record again under its id, changed
      const list = lists.length ? file[r.pick(lists)] : [];
      if (list.length && plainObject(list[0])) list.push({ ...list[0], note: 'again', name: 'again' });
      break;
    }
    case 4: file.settings = r.pick([null, [], 'x', { pin: 'x' }, { currency: null }, { activeBookId: 'nowhere', theme: 7 }]); break;
    default: file.format = r.pick([2, 1.5, '2', '1', -1, null, true, [2], 1e300]);
  }
}

// Bytes that are no UTF-8: stray continuations, overlong forms, encoded
// surrogates, a code point past U+10FFFF, a sequence cut short.
const BAD_UTF8 = [[0xff], [0x80], [0xc0, 0x80], [0xed, 0xa0, 0x80], [0xf4, 0x90, 0x80, 0x80], [0xe2, 0x82], [0xf0, 0x9f, 0x98], [0xfe, 0xfe]];

function mutateBytes(r, bytes) {
  let out = bytes;
  const join = (...parts) => {
    const whole = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
    let at = 0;
    for (const part of parts) {
      whole.set(part, at);
      at += part.length;
    }
    return whole;
  };
  for (let n = 1 + r.int(3); n > 0; n--) {
    const at = r.int(out.length + 1);
    switch (r.int(5)) {
      case 0: case 1: out = join(out.subarray(0, at), Uint8Array.from(r.pick(BAD_UTF8)), out.subarray(at)); break;
      case 2: out = out.subarray(0, at); break;
      case 3: if (at < out.length) out = join(out.subarray(0, at), [out[at] ^ (1 << r.int(8))], out.subarray(at + 1)); break;
      default: out = join(out.subarray(0, at), out.subarray(at + 1 + r.int(20)));
    }
  }
  return out;
}

/** One damaged file as bytes, and how it was damaged. */
function damagedFile(r) {
  const file = soundFile(r);
  const raws = [];
  const kinds = [];
  for (let n = r.int(4); n > 0; n--) {
    if (r.chance(0.5)) {
      mutateValue(r, file, raws);
      kinds.push('value');
    } else {
      mutateShape(r, file);
      kinds.push('shape');
    }
  }
  let text = JSON.stringify(file, null, 1);
  // One pass for all markers, so that a deep raw value is not copied again for each.
  if (raws.length) text = text.replace(/"\\u0001raw(\d+)\\u0001"/g, (_, n) => raws[Number(n)]);
  let bytes = new TextEncoder().encode(text);
  if (r.chance(0.25)) {
    bytes = mutateBytes(r, bytes);
    kinds.push('bytes');
  }
  return { bytes, kinds };
}

// ---------------------------------------------------------------------------
// The device.

const byKey = (field) => (a, b) => (a[field] < b[field] ? -1 : a[field] > b[field] ? 1 : 0);

/** Every store's records as the store gives them. */
async function snapshot() {
  const all = {};
  for (const store of STORES) all[store] = await getAll(store);
  return all;
}

/** What the device must hold after restoring `file` over `before`. */
function restoredOver(before, file, replace) {
  const after = { ...before };
  for (const store of LISTS) {
    const kept = new Map(replace ? [] : before[store].map((record) => [record.id, record]));
    for (const record of file[store]) kept.set(record.id, { ...record, updatedAt: NOW });
    after[store] = [...kept.values()].sort(byKey('id'));
  }
  const settings = new Map(before.settings.map((row) => [row.key, row]));
  const given = plainObject(file.settings) ? file.settings : {};
  for (const key of CARRIED_SETTINGS) if (Object.hasOwn(given, key)) settings.set(key, { key, value: given[key] });
  after.settings = [...settings.values()].sort(byKey('key'));
  return after;
}

const DERIVED = new Set(['daysums', 'entrypacks']);
const withoutDerived = (all) => Object.fromEntries(Object.entries(all).filter(([store]) => !DERIVED.has(store)));

test('every damaged backup is refused with its sentence and leaves the store as it was, or is restored whole', async (t) => {
  await closeDB();
  await openDB(new IDBFactory());
  setClock(() => new Date(NOW));
  t.after(async () => {
    setClock();
    setCurrency();
    await closeDB();
  });
  await putMany('books', [{ id: 'b0', name: 'Device', createdAt: NOW }, { id: 'b9', name: 'Only here', createdAt: NOW }]);
  await putMany('entries', [{ id: 'e9', bookId: 'b9', type: 'out', amount: 700, date: '2025-05-05', createdAt: NOW }]);
  for (const [key, value] of [['pin', { salt: 's', hash: 'h' }], ['lastMode', { in: 'UPI', out: 'Cash' }], ['theme', 'dark']]) {
    await setSetting(key, value);
  }

  const r = randomFrom(SEED);
  const counts = { files: 0, restored: 0, refusedByChecks: 0, notJson: 0, refusedByStore: 0 };
  const sentences = new Map();
  let before = await snapshot();
  for (let i = 0; i < COUNT; i++) {
    const { bytes, kinds } = damagedFile(r);
    const replace = r.chance(0.5);
    const label = `seed ${SEED} case ${i} (${kinds.join(', ') || 'sound'}, ${replace ? 'replace' : 'merge'})`;
    counts.files++;
    // As the Restore sheet reads a file: UTF-8 with replacement, then JSON.
    const text = new TextDecoder().decode(bytes);
    let data;
    let expected;
    try {
      data = JSON.parse(text);
      expected = JSON.parse(text);
    } catch (error) {
      assert.ok(error instanceof SyntaxError || error instanceof RangeError, `${label}: ${error}`);
      counts.notJson++;
      continue;
    }
    const refusal = expectedRefusal(expected);

    if (refusal) {
      assert.throws(() => validateBackup(data), { message: refusal }, label);
      await assert.rejects(restoreBackup(data, replace), { message: refusal }, label);
      sentences.set(refusal, (sentences.get(refusal) ?? 0) + 1);
      counts.refusedByChecks++;
      assert.deepEqual(await snapshot(), before, `${label}: the store changed`);
      continue;
    }

    assert.deepEqual(validateBackup(data), { books: expected.books.length, entries: expected.entries.length }, label);
    let failure = null;
    await restoreBackup(data, replace).catch((error) => { failure = error; });
    const after = await snapshot();
    if (failure) {
      // The store may refuse a record (one nested deeper than it can copy):
      // then nothing of the file may be there.
      assert.deepEqual(after, before, `${label}: the store changed after "${failure.message}"`);
      counts.refusedByStore++;
    } else {
      assert.deepEqual(withoutDerived(after), withoutDerived(restoredOver(before, expected, replace)), label);
      // What start-up and the restore itself then do with the restored prefix.
      const currency = after.settings.find((row) => row.key === 'currency')?.value;
      assert.doesNotThrow(() => setCurrency(currency), label);
      assert.equal(typeof getCurrency(), 'string', label);
      counts.restored++;
    }
    before = after;
  }
  t.diagnostic(`seed ${SEED}: ${JSON.stringify(counts)}`);
  t.diagnostic(`refusals: ${JSON.stringify(Object.fromEntries(sentences))}`);
  // The generator must reach every outcome, or it tests less than it claims.
  for (const outcome of ['restored', 'refusedByChecks', 'notJson']) assert.ok(counts[outcome] > 0, `no file ${outcome}`);
  assert.ok(sentences.size >= 6, `only ${sentences.size} kinds of refusal reached`);
});

test('files the sweep once found mishandled', async (t) => {
  await closeDB();
  await openDB(new IDBFactory());
  t.after(async () => {
    setCurrency();
    await closeDB();
  });
  const deep = (depth) => JSON.parse(`${'['.repeat(depth)}2${']'.repeat(depth)}`);
  const sound = (change) => ({
    app: 'korvane-quillfen', format: 1, books: [{ id: 'b1' }], entries: [], categories: [], parties: [], ...change,
  });

  // A format that is a deeply nested list was turned into text to be
  // compared, and the stack overflowed instead of the file being judged.
  // Lists and objects name no version; numbers and numeric text still do.
  const formats = [[deep(100000), null], [[2], null], [{ v: 2 }, null], ['2', 'This backup is from a newer version. Update the app first.'],
    [2, 'This backup is from a newer version. Update the app first.']];
  for (const [format, refusal] of formats) {
    const file = sound({ format });
    if (refusal) assert.throws(() => validateBackup(file), { message: refusal });
    else assert.deepEqual(validateBackup(file), { books: 1, entries: 0 });
  }

  // A currency that is no text, restored as the file has it, once became
  // "[object Object]" before every amount, or, nested deeply enough (as deep
  // as the window's store keeps, deeper than Node's copies), overflowed the
  // stack on every start and kept the ledger from opening.
  for (const currency of [{ symbol: '$' }, 5, true, ['$'], deep(1000)]) {
    await restoreBackup(sound({ settings: { currency } }), true);
    const [row] = (await getAll('settings')).filter((r) => r.key === 'currency');
    assert.deepEqual(row.value, currency);
    setCurrency('$');
    setCurrency(row.value);
    assert.equal(getCurrency(), '₹');
  }
  assert.doesNotThrow(() => setCurrency(deep(100000)));
  assert.equal(getCurrency(), '₹');
});
