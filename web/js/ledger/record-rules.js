// What a ledger record must be before the store takes it from outside the
// program (a backup file, the account server): what the screens need to draw
// it and the figures need to add it up exactly. The rest (missing names, ids
// that point nowhere, unknown extra fields) the screens take as it comes.

const DATE_SHAPE = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;

// The fields each record shows as text. One of another kind shows as
// "[object Object]" at best; a list nested deeply enough cannot be turned
// into text at all, and then stops every start of the program.
const TEXT_FIELDS = Object.freeze({
  books: ['name'],
  entries: ['category', 'mode', 'note'],
  categories: ['name'],
  parties: ['name'],
});

/** @param {unknown} value @returns {value is Record<string, unknown>} */
function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Whether an entry can be counted: type "in" or "out", an amount in whole
 * paise that adds up exactly, and a date of the form YYYY-MM-DD.
 * @param {Record<string, unknown>} entry
 */
function isCountable(entry) {
  return (entry.type === 'in' || entry.type === 'out')
    && Number.isSafeInteger(entry.amount)
    && typeof entry.date === 'string' && DATE_SHAPE.test(entry.date);
}

/**
 * Whether a record of `store` can be stored without harm to the screens and
 * the figures. Records of other stores are not judged here.
 * @param {string} store
 * @param {unknown} record
 */
export function isSoundRecord(store, record) {
  if (!isPlainObject(record)) return false;
  const texts = /** @type {Record<string, string[]>} */ (TEXT_FIELDS)[store] ?? [];
  if (!texts.every((field) => record[field] == null || typeof record[field] === 'string')) return false;
  if (store === 'entries') return isCountable(record);
  if (store === 'books') return record.opening == null || Number.isSafeInteger(record.opening);
  return true;
}
