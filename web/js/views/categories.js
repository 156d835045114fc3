// The category sheet. Categories are shared by every book; a name is unique
// among all of them ignoring letter case, and entries carry the name, not the
// id. Here a new category is made (from the entry sheet's "+ New" chip and
// the More view); editing and deleting a category come with the More view.

import { getAll, put } from '../db.js';
import { uid } from '../util.js';
import { S, sortCategories } from '../ledger/state.js';
import { committed } from '../ledger/writes.js';
import { html } from '../ui/html.js';
import { ask } from '../ui/sheets.js';
import { toast } from '../ui/toast.js';
import { cleanName } from './entry-rules.js';

/** @typedef {import('../db.js').Category} Category */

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
 * Shows the category sheet for a new category and yields it once stored, or
 * null when the sheet was cancelled or the name refused.
 * @param {null} category a new category only, for now
 * @param {'in'|'out'|'both'} [presetKind] the kind offered first
 * @returns {Promise<Category|null>}
 */
export async function categoryDialog(category = null, presetKind) {
  void category;
  const kind = presetKind || 'out';
  const options = KINDS.map((k) => html`<option value="${k.value}"${k.value === kind && html` selected`}>${k.label}</option>`);
  const body = html`
    <label class="field"><span class="field-label">Name</span>
      <input id="a-name" maxlength="${CATEGORY_NAME_MAX}" autocomplete="off"></label>
    <label class="field"><span class="field-label">Used for</span>
      <select id="a-kind">${options}</select></label>`;
  const choice = await ask('New category', body, [
    { label: 'Save', value: 'save', style: 'primary' },
    { label: 'Cancel', value: '' },
  ]);
  if (choice !== 'save') return null;
  const read = readCategoryName(/** @type {HTMLInputElement} */ (document.getElementById('a-name')).value, S.categories);
  if ('error' in read) {
    toast(read.error);
    return null;
  }
  /** @type {Category} */
  const made = {
    id: uid(),
    name: read.name,
    kind: /** @type {Category['kind']} */ (/** @type {HTMLSelectElement} */ (document.getElementById('a-kind')).value),
    order: S.categories.length,
  };
  if (!(await committed(() => put('categories', made)))) return null;
  // The store's list also brings categories that another device added.
  const stored = await getAll('categories').catch(() => [...S.categories, made]);
  S.categories = sortCategories(stored);
  app.render();
  return made;
}

/** The category sheet: no view of its own; the entry sheet and the More view open it. */
/** @type {import('../ui/shell.js').ViewModule} */
export const categorySheet = {
  bind: (handle) => {
    app = handle;
  },
};
