// The category sheet. Categories are shared by every book; a name is unique
// among all of them ignoring letter case, and entries carry the name, not the
// id. The sheet makes a new category (from the entry sheet's "+ New" chip and
// the More view), edits one (renaming it renames it in the entries of every
// book) and deletes one (its entries keep the name they carry).

import { del, getAll, put, putMany } from '../db.js';
import { uid } from '../util.js';
import { S, loadBook, sortCategories } from '../ledger/state.js';
import { committed } from '../ledger/writes.js';
import { html } from '../ui/html.js';
import { ask } from '../ui/sheets.js';
import { toast } from '../ui/toast.js';
import { cleanName } from './entry-rules.js';
import { renamedEntries } from './more-rules.js';

/** @typedef {import('../db.js').Category} Category */
/** @typedef {import('../db.js').Entry} Entry */

/** @type {import('../ui/shell.js').AppHandle} */
let app;

export const CATEGORY_NAME_MAX = 30;

const KINDS = [
  { value: 'out', label: 'Money out' },
  { value: 'in', label: 'Money in' },
  { value: 'both', label: 'Both' },
];

/**
 * Checks a typed category name against the others.
 * @param {string} typed
 * @param {Category[]} categories every category
 * @param {string|null} ownId the id of the category being edited, if any
 * @returns {{name: string} | {error: string}}
 */
export function readCategoryName(typed, categories, ownId = null) {
  const name = cleanName(typed, CATEGORY_NAME_MAX);
  if (!name) return { error: 'A category needs a name.' };
  const wanted = name.toLowerCase();
  const other = categories.find((c) => c.id !== ownId && String(c.name ?? '').toLowerCase() === wanted);
  if (other) return { error: `"${other.name}" already exists.` };
  return { name };
}

/**
 * The kind chosen in the sheet; anything else than the three kinds is `out`.
 * @param {string} value
 * @returns {Category['kind']}
 */
function readKind(value) {
  return value === 'in' || value === 'both' ? value : 'out';
}

/**
 * Deletes a category, unless it is the last one. No entry changes.
 * @param {Category} category
 */
async function deleteCategory(category) {
  if (S.categories.length <= 1) {
    toast('Keep at least one category.');
    return;
  }
  if (!(await committed(() => del('categories', category.id)))) return;
  S.categories = S.categories.filter((c) => c.id !== category.id);
  toast(`Category "${category.name ?? ''}" removed. Old entries keep their category name.`);
  app.render();
}

/**
 * Gives the new name to every entry of every book, paid or expected, that
 * carries the old one, in one write, and reloads the open book's lists.
 * @param {unknown} oldName
 * @param {string} newName
 * @returns {Promise<boolean>} whether the entries were written
 */
async function renameInEntries(oldName, newName) {
  const changed = renamedEntries(/** @type {Entry[]} */ (await getAll('entries')), oldName, newName);
  if (!changed.length) return true;
  if (!(await committed(() => putMany('entries', changed)))) return false;
  await loadBook();
  return true;
}

/**
 * Shows the category sheet: for a new category (no `category`, the kind
 * `presetKind` offered first) or to edit or delete `category`. Yields the
 * stored category, or null when the sheet was cancelled, the name refused or
 * the category deleted.
 * @param {Category|null} [category]
 * @param {'in'|'out'|'both'} [presetKind]
 * @returns {Promise<Category|null>}
 */
export async function categoryDialog(category = null, presetKind) {
  const editing = Boolean(category);
  const kind = category?.kind || presetKind || 'out';
  const options = KINDS.map((k) => html`<option value="${k.value}"${k.value === kind && html` selected`}>${k.label}</option>`);
  const body = html`
    <label class="field"><span class="field-label">Name</span>
      <input id="a-name" maxlength="${CATEGORY_NAME_MAX}" autocomplete="off" value="${editing ? category.name ?? '' : ''}"></label>
    <label class="field"><span class="field-label">Used for</span>
      <select id="a-kind">${options}</select></label>`;
  const choice = await ask(editing ? 'Edit category' : 'New category', body, [
    { label: 'Save', value: 'save', style: 'primary' },
    ...(editing ? [{ label: 'Delete', value: 'del', style: 'ghost danger-text' }] : []),
    { label: 'Cancel', value: '' },
  ]);
  if (editing && choice === 'del') {
    await deleteCategory(category);
    return null;
  }
  if (choice !== 'save') return null;
  const read = readCategoryName(/** @type {HTMLInputElement} */ (document.getElementById('a-name')).value,
    S.categories, category?.id ?? null);
  if ('error' in read) {
    toast(read.error);
    return null;
  }
  const chosenKind = readKind(/** @type {HTMLSelectElement} */ (document.getElementById('a-kind')).value);
  /** @type {Category} */
  const saved = editing
    ? { ...category, name: read.name, kind: chosenKind }
    : { id: uid(), name: read.name, kind: chosenKind, order: S.categories.length };
  // The entries go first: when the category's own write then fails, saving
  // the same new name again finishes the rename, whereas a category renamed
  // ahead of its entries would leave them behind for good.
  if (editing && category.name !== read.name && !(await renameInEntries(category.name, read.name))) return null;
  if (!(await committed(() => put('categories', saved)))) return null;
  // The store's list also brings categories that another device added.
  const stored = await getAll('categories').catch(() => [...S.categories.filter((c) => c.id !== saved.id), saved]);
  S.categories = sortCategories(stored);
  app.render();
  return saved;
}

/** The category sheet: no view of its own; the entry sheet and the More view open it. */
/** @type {import('../ui/shell.js').ViewModule} */
export const categorySheet = {
  actions: {
    'cat-add': () => categoryDialog(),
    'cat-edit': (control) => {
      const category = S.categories.find((c) => c.id === control.dataset.id);
      if (category) return categoryDialog(category);
      return null;
    },
  },
  bind: (handle) => {
    app = handle;
  },
};
