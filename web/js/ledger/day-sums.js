// A book's daily sums: money in and money out of its paid entries, per day.
// They give any day's opening by adding up the days before it, so the Day
// view of a book of a hundred thousand entries can be drawn from one record
// and the day's own entries, before the book has been read.
//
// The store keeps one such record per book and changes it in the same
// transaction as every write of an entry. A record that is missing, of
// another shape or another version is never trusted: the book is then read
// whole and the record made again from its entries.

/**
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Book} Book
 */

/**
 * @typedef {Object} DaySums
 * @property {string} bookId
 * @property {number} version                        DAY_SUMS_VERSION
 * @property {number} count                          how many paid entries the book holds
 * @property {Record<string, [number, number]>} days YYYY-MM-DD to [money in, money out]
 */

export const DAY_SUMS_VERSION = 1;

/** @param {string} bookId @returns {DaySums} */
export function emptyDaySums(bookId) {
  return { bookId, version: DAY_SUMS_VERSION, count: 0, days: {} };
}

/**
 * Adds a paid entry to the sums (`sign` 1) or takes it away (`sign` −1);
 * an expected entry counts nowhere. Anything not "in" counts as money out,
 * as in every figure of the book.
 * @param {DaySums} sums changed in place
 * @param {Entry} entry
 * @param {1|-1} sign
 */
export function countEntry(sums, entry, sign) {
  if (!entry || entry.status === 'expected') return;
  const amount = Number(entry.amount) || 0;
  const day = sums.days[entry.date] ?? (sums.days[entry.date] = [0, 0]);
  day[entry.type === 'in' ? 0 : 1] += sign * amount;
  sums.count += sign;
  if (sums.count < 0) sums.count = 0;
  if (day[0] === 0 && day[1] === 0) delete sums.days[entry.date];
}

/**
 * The sums of a book's entries, paid or expected (expected ones count nowhere).
 * @param {string} bookId
 * @param {Iterable<Entry>} entries
 * @returns {DaySums}
 */
export function daySumsFromEntries(bookId, entries) {
  const sums = emptyDaySums(bookId);
  for (const entry of entries) countEntry(sums, entry, 1);
  return sums;
}

const isSum = (value) => Number.isSafeInteger(value);

/**
 * Whether a stored record is a book's sums in the shape this version writes.
 * @param {unknown} record
 * @param {string} bookId
 * @returns {record is DaySums}
 */
export function isDaySums(record, bookId) {
  if (!record || typeof record !== 'object') return false;
  const sums = /** @type {Partial<DaySums>} */ (record);
  if (sums.bookId !== bookId || sums.version !== DAY_SUMS_VERSION) return false;
  if (!Number.isSafeInteger(sums.count) || sums.count < 0) return false;
  if (!sums.days || typeof sums.days !== 'object' || Array.isArray(sums.days)) return false;
  for (const pair of Object.values(sums.days)) {
    if (!Array.isArray(pair) || pair.length !== 2 || !isSum(pair[0]) || !isSum(pair[1])) return false;
  }
  return true;
}

/**
 * Whether two records hold the same sums.
 * @param {DaySums} a
 * @param {DaySums} b
 */
export function sameDaySums(a, b) {
  if (a.bookId !== b.bookId || a.count !== b.count) return false;
  const days = Object.keys(a.days);
  if (days.length !== Object.keys(b.days).length) return false;
  return days.every((day) => {
    const other = b.days[day];
    return other !== undefined && other[0] === a.days[day][0] && other[1] === a.days[day][1];
  });
}

/**
 * The balance at the start of `day`: the book's starting balance and every
 * paid entry dated before it.
 * @param {DaySums} sums
 * @param {Book|null|undefined} book
 * @param {string} day YYYY-MM-DD
 * @returns {number}
 */
export function openingFromSums(sums, book, day) {
  let balance = (book && book.opening) || 0;
  // Runs for every draw of the Day view, over some two thousand days of a
  // big book: a pass by key leaves no pair behind for each day.
  const { days } = sums;
  for (const date in days) {
    if (date < day) balance += days[date][0] - days[date][1];
  }
  return balance;
}
