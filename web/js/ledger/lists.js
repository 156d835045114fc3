// The open book's two lists of entries, paid and expected, each kept in date
// order as entries are saved and deleted. Books may hold a hundred thousand
// entries, so an entry goes into its place rather than a list being sorted
// again, and an old copy is looked for where it stood.

import { entryHasId } from './entry-packs.js';

/** @typedef {import('../db.js').Entry} Entry */

/** Entries by `date`, then `createdAt`, both as text. */
function before(a, b) {
  const da = a.date ?? '';
  const db = b.date ?? '';
  if (da !== db) return da < db;
  return (a.createdAt ?? '') < (b.createdAt ?? '');
}

/**
 * Index at which `entry` goes into a list in date order: after every entry
 * that is not later, so entries made at the same moment keep arrival order.
 * @param {Entry[]} list
 * @param {Entry} entry
 * @returns {number}
 */
export function insertionIndex(list, entry) {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (before(entry, list[middle])) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * Index of the entry with `id` among the entries that share `near`'s place
 * (its date and time of making), or -1.
 * @param {Entry[]} list in date order
 * @param {Entry} near
 * @param {string} id
 * @returns {number}
 */
function indexNear(list, near, id) {
  for (let i = insertionIndex(list, near) - 1; i >= 0 && !before(list[i], near); i--) {
    if (entryHasId(list[i], id)) return i;
  }
  return -1;
}

/**
 * Takes the entry with `id` out of the paid and the expected list. `near` is
 * the copy the lists are thought to hold: it is looked for at its own place
 * first, and only when it is not there (changed meanwhile, or no hint) are
 * both lists searched.
 * @param {{entries: Entry[], expected: Entry[]}} lists changed in place
 * @param {string} id
 * @param {Entry} [near]
 * @returns {Entry[]} the copies taken out
 */
export function takeOut(lists, id, near) {
  const both = [lists.entries, lists.expected];
  if (near) {
    for (const list of both) {
      const at = indexNear(list, near, id);
      if (at !== -1) return list.splice(at, 1);
    }
  }
  /** @type {Entry[]} */
  const taken = [];
  for (const list of both) {
    const at = list.findIndex((e) => entryHasId(e, id));
    if (at !== -1) taken.push(...list.splice(at, 1));
  }
  return taken;
}

/**
 * Puts a saved entry into the paid or the expected list, each kept in date
 * order, after taking out any entry with the same id from both; so a change
 * of status moves the entry from one list to the other. Books may hold a
 * hundred thousand entries, so the entry goes into its place rather than the
 * lists being sorted again, and the old copy is looked for where `previous`
 * stood rather than in a pass over the book.
 * @param {{entries: Entry[], expected: Entry[]}} lists changed in place
 * @param {Entry} entry
 * @param {Entry|null} [previous] the copy the lists held before; null for an
 *   entry that was just made and so cannot be there; absent when unknown
 * @returns {Entry[]} the old copies taken out
 */
export function placeInto(lists, entry, previous) {
  const taken = previous === null ? [] : takeOut(lists, entry.id, previous);
  const target = entry.status === 'expected' ? lists.expected : lists.entries;
  target.splice(insertionIndex(target, entry), 0, entry);
  return taken;
}
