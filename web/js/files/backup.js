// The backup file: the whole ledger in one JSON text that the user keeps
// elsewhere, the same for every edition of the program, and its restore.
//
// The file is one object whose members come in a fixed order: `app` and
// `format` say what it is, `exportedAt` when it was written, then every
// record of the four ledger stores as the store gives them, then the three
// display settings that travel with a ledger. The PIN, the account and the
// reminders never leave the device; the outbox neither.
//
// A restore checks all of the file before it touches anything, and the store
// writes it in one transaction, so a damaged file or a failed write leaves
// the device exactly as it was.

import { getAll, importAll, stamp } from '../db.js';
import { fmtDate, isoDate } from '../util.js';
import { isSoundRecord } from '../ledger/record-rules.js';

/**
 * @typedef {import('../db.js').Book} Book
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Category} Category
 * @typedef {import('../db.js').Party} Party
 * @typedef {import('../db.js').SettingRow} SettingRow
 */

/**
 * @typedef {Object} Backup
 * @property {string} app
 * @property {number} format
 * @property {string} exportedAt  ISO 8601 UTC with milliseconds
 * @property {Book[]} books
 * @property {Entry[]} entries
 * @property {Category[]} categories
 * @property {Party[]} parties
 * @property {Object<string, *>} settings
 */

/** Marks a file as a backup of this program. */
export const BACKUP_APP = 'korvane-quillfen';
/** The version of the layout; a file of a higher one comes from a newer program. */
export const BACKUP_FORMAT = 1;
/** The settings a backup carries, and the only ones a restore writes. */
export const BACKUP_SETTINGS = Object.freeze(['currency', 'theme', 'activeBookId']);
/** The record lists of a backup, in the order they are written and checked. */
export const BACKUP_LISTS = Object.freeze(['books', 'entries', 'categories', 'parties']);

/**
 * A file the restore refuses, with the sentence the user reads.
 */
export class BackupError extends Error {
  /** @param {string} message */
  constructor(message) {
    super(message);
    this.name = 'BackupError';
  }
}

/** @param {unknown} value @returns {value is Record<string, unknown>} */
function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Checks a parsed file, in a fixed order; the first failed check throws a
 * BackupError with its sentence. Nothing beyond these is checked: ids need
 * not point anywhere, names may be missing, `settings` may be absent.
 * @param {unknown} data
 * @returns {{books: number, entries: number}} how many books and entries the file holds
 */
export function validateBackup(data) {
  if (!isObject(data) || data.app !== BACKUP_APP) throw new BackupError('This is not a Quillfen backup file.');
  // A list or an object names no version. Comparing one with a number would
  // first turn it into text, which a deeply nested one cannot survive.
  const { format } = data;
  if (typeof format !== 'object' && /** @type {number} */ (format) > BACKUP_FORMAT) {
    throw new BackupError('This backup is from a newer version. Update the app first.');
  }
  for (const store of BACKUP_LISTS) {
    const list = data[store];
    if (!Array.isArray(list)) throw new BackupError(`Backup is damaged (${store} missing).`);
    // A record of another store that the screens could not draw is damage
    // like a missing id; an entry that cannot be counted has its own sentence.
    const whole = (/** @type {unknown} */ record) => isObject(record) && typeof record.id === 'string'
      && (store === 'entries' || isSoundRecord(store, record));
    if (!list.every(whole)) {
      throw new BackupError(`Backup is damaged (${store}).`);
    }
  }
  const entries = /** @type {unknown[]} */ (data.entries);
  if (!entries.every((entry) => isSoundRecord('entries', entry))) throw new BackupError('Backup is damaged (an entry is not valid).');
  const books = /** @type {unknown[]} */ (data.books);
  if (books.length === 0) throw new BackupError('Backup has no books.');
  return { books: books.length, entries: entries.length };
}

/**
 * The file name for the day of `now`, e.g. quillfen-backup-05-03-2025.json.
 * @param {Date} [now]
 */
export function backupName(now = new Date()) {
  return `quillfen-backup-${fmtDate(isoDate(now))}.json`;
}

/**
 * The backup object, members in the file's order, from the store's lists and
 * setting rows. Only the settings a backup carries are taken.
 * @param {{books: Book[], entries: Entry[], categories: Category[], parties: Party[]}} lists
 * @param {SettingRow[]} settingRows
 * @param {string} exportedAt
 * @returns {Backup}
 */
export function backupOf(lists, settingRows, exportedAt) {
  /** @type {Object<string, *>} */
  const settings = {};
  for (const row of settingRows) if (BACKUP_SETTINGS.includes(row.key)) settings[row.key] = row.value;
  return {
    app: BACKUP_APP,
    format: BACKUP_FORMAT,
    exportedAt,
    books: lists.books,
    entries: lists.entries,
    categories: lists.categories,
    parties: lists.parties,
    settings,
  };
}

/**
 * The file's text: one space of indentation a level, nothing after the
 * closing brace.
 * @param {Backup} backup
 */
export function backupText(backup) {
  return JSON.stringify(backup, null, 1);
}

/**
 * Reads the whole ledger from the store, one store after the other.
 * @returns {Promise<Backup>}
 */
export async function makeBackup() {
  const exportedAt = stamp();
  const books = /** @type {Book[]} */ (await getAll('books'));
  const entries = /** @type {Entry[]} */ (await getAll('entries'));
  const categories = /** @type {Category[]} */ (await getAll('categories'));
  const parties = /** @type {Party[]} */ (await getAll('parties'));
  const settingRows = /** @type {SettingRow[]} */ (await getAll('settings'));
  return backupOf({ books, entries, categories, parties }, settingRows, exportedAt);
}

/**
 * What a restore writes: the file's lists as they are, and of its settings
 * only those a backup carries, each value as the file has it (null too). A
 * PIN or an account in a hand-made file is dropped here.
 * @param {Record<string, any>} data a file that passed validateBackup
 * @returns {import('../db.js').RestoreData}
 */
export function restoreData(data) {
  const given = isObject(data.settings) ? data.settings : {};
  /** @type {Object<string, *>} */
  const settings = {};
  for (const key of BACKUP_SETTINGS) if (Object.hasOwn(given, key)) settings[key] = given[key];
  return {
    books: data.books, entries: data.entries, categories: data.categories, parties: data.parties, settings,
  };
}

/**
 * Checks the file again and restores it in one transaction: with `replace`
 * the device then holds exactly the file's records, else the file's records
 * replace those with the same id and the rest stay. `onEntries` hears how
 * many of the file's entries are written so far, as the writes succeed.
 * @param {unknown} data
 * @param {boolean} replace
 * @param {(written: number, total: number) => void} [onEntries]
 */
export async function restoreBackup(data, replace, onEntries) {
  validateBackup(data);
  const onWritten = onEntries && ((store, written, total) => {
    if (store === 'entries') onEntries(written, total);
  });
  await importAll(restoreData(/** @type {Record<string, any>} */ (data)), { replace, onWritten });
}
