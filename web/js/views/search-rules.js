// The Search view's rules over plain values: the form's fields and choices,
// whether any filter is set, and which results are drawn. No DOM here, so the
// rules can be checked without a page.

import { MODES } from '../db.js';

/**
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Category} Category
 * @typedef {import('../db.js').Party} Party
 * @typedef {import('../ledger/state.js').SearchFilter} SearchFilter
 */

/** @typedef {{value: string, label: string}} Choice */

/** The form's controls, named after the filter fields, in the order they are read. */
export const SEARCH_FIELDS = /** @type {const} */ (['q', 'type', 'cat', 'mode', 'party', 'from', 'to']);

/** Rows drawn at most; the count and totals still cover every result. */
export const SHOWN_MAX = 300;

/**
 * Category names offered: every category's name and every paid entry's
 * category (so a deleted category stays findable while entries carry it),
 * each once, in character-code order.
 * @param {Category[]} categories
 * @param {Entry[]} entries
 * @returns {string[]}
 */
export function categoryNames(categories, entries) {
  const names = new Set();
  for (const c of categories) names.add(c.name);
  // Walked at every full draw of the view over the whole book: a plain loop.
  for (let i = 0; i < entries.length; i++) names.add(entries[i].category);
  names.delete('');
  return [...names].filter((name) => typeof name === 'string').sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/**
 * The choices of the form's four drop-downs, the empty choice first.
 * @param {Category[]} categories
 * @param {Entry[]} entries the book's paid entries
 * @param {Party[]} parties the book's parties, in their order
 * @returns {{type: Choice[], cat: Choice[], mode: Choice[], party: Choice[]}}
 */
export function searchChoices(categories, entries, parties) {
  const all = { value: '', label: 'All' };
  return {
    type: [{ value: '', label: 'In and out' }, { value: 'in', label: 'Money in' }, { value: 'out', label: 'Money out' }],
    cat: [all, ...categoryNames(categories, entries).map((name) => ({ value: name, label: name }))],
    mode: [all, ...MODES.map((mode) => ({ value: mode, label: mode }))],
    party: [all, ...parties.map((p) => ({ value: p.id, label: p.name ?? '' }))],
  };
}

/**
 * The filter with every drop-down value that is none of its choices emptied.
 * A drop-down cannot show such a value (a party deleted since it was chosen),
 * and a filter that the form shows as "All" must not go on narrowing the
 * results.
 * @param {SearchFilter} filter
 * @param {ReturnType<typeof searchChoices>} choices
 * @returns {SearchFilter}
 */
export function showableFilter(filter, choices) {
  const kept = { ...filter };
  for (const field of /** @type {const} */ (['type', 'cat', 'mode', 'party'])) {
    if (!choices[field].some((c) => c.value === kept[field])) kept[field] = '';
  }
  return kept;
}

/**
 * The filter as the form holds it; a control without a value gives empty text.
 * @param {(name: string) => string|null|undefined} valueOf the value of the control of that name
 * @returns {SearchFilter}
 */
export function filterFrom(valueOf) {
  const filter = /** @type {SearchFilter} */ ({});
  for (const field of SEARCH_FIELDS) filter[field] = String(valueOf(field) ?? '');
  return filter;
}

/**
 * Whether any of the seven fields holds anything, spaces included.
 * @param {SearchFilter} filter
 */
export function anyFilterSet(filter) {
  return SEARCH_FIELDS.some((field) => Boolean(filter[field]));
}
