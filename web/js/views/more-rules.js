// The rules behind the More view that need no page: the entries a category
// rename rewrites, the words of the delete questions, the chip's kind and
// the theme shown as chosen.

import { recordOf } from '../ledger/entry-packs.js';
import { plural } from '../ledger/figures.js';

/** @typedef {import('../db.js').Entry} Entry */

/**
 * Copies of the entries that carry the old category name exactly, each with
 * the new name. Entries carry a category by name, so a rename must reach
 * every book's entries, expected ones too; a name that merely looks alike
 * (other case, spaces) belongs to no category and stays. A category from
 * elsewhere that had no name claims nothing: entries without a category
 * would otherwise all take the new name.
 * @param {Entry[]} entries every entry of the store
 * @param {unknown} oldName
 * @param {string} newName
 * @returns {Entry[]}
 */
export function renamedEntries(entries, oldName, newName) {
  if (typeof oldName !== 'string' || !oldName || oldName === newName) return [];
  return entries.filter((e) => e.category === oldName).map((e) => ({ ...recordOf(e), category: newName }));
}

/**
 * The small word on a category chip.
 * @param {string} kind
 */
export function kindLabel(kind) {
  return kind === 'both' ? 'in/out' : kind;
}

/**
 * The theme the Appearance group shows as chosen.
 * @param {unknown} theme
 * @returns {'system'|'light'|'dark'}
 */
export function shownTheme(theme) {
  return theme === 'light' || theme === 'dark' ? theme : 'system';
}

/**
 * What deleting a book takes with it.
 * @param {number} entryCount paid and expected
 */
export function bookDeleteText(entryCount) {
  return `This deletes the book and its ${plural(entryCount, 'entry', 'entries')} from this device. Download a backup first if you may need them.`;
}

/**
 * What deleting all data takes with it.
 * @param {boolean} signedIn
 */
export function wipeText(signedIn) {
  return `Every book, entry, party and setting on this device is removed. This cannot be undone.${signedIn
    ? ' You will be signed out; your online copy stays in your account (use Delete account to remove it).'
    : ' Download a backup first if you may need it.'}`;
}
