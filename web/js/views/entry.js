// The entry sheet: the one form through which every entry is added or
// edited, paid or expected, from whichever view opened it; deleting an entry
// with Undo; and adding a category without losing what was typed.
//
// Nothing changes in `S` or on the screen until the store has committed the
// write, so a failed write leaves the lists, the view and the sheet's input
// exactly as they were.

import { MODES, del, put, setSetting, stamp } from '../db.js';
import { addDays, cutText, fmtAmt, getCurrency, isExpression, isoDate, parseAmount, uid } from '../util.js';
import { recordOf } from '../ledger/entry-packs.js';
import { catsFor, partyName } from '../ledger/figures.js';
import { S, findEntry, sortParties } from '../ledger/state.js';
import { placeInBook, takeFromBook } from '../ledger/book-load.js';
import { committed } from '../ledger/writes.js';
import { focusRecord, returnFocus, rowPlace } from '../ui/focus.js';
import { html, setMarkup } from '../ui/html.js';
import { holdRowClicks } from '../ui/rows.js';
import { toast } from '../ui/toast.js';
import { categoryDialog } from './categories.js';
import {
  NOTE_MAX, PARTY_NAME_MAX, amountFieldText, checkEntryInput, cleanName, findPartyByName, savedMessage,
} from './entry-rules.js';

/**
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Party} Party
 */

/**
 * @typedef {Object} EntryOptions  every field optional
 * @property {'in'|'out'} [type]    default 'out'
 * @property {Entry} [entry]        the entry to edit
 * @property {Party} [party]        a party to preset
 * @property {number} [amount]      paise to preset
 * @property {string} [category]    a category name to preset
 * @property {boolean} [khata]      default true
 * @property {boolean} [expected]   default false
 */

const HINT_SUM = 'You can type a sum, e.g. 120+45';
const EXPECTED_DUE_DAYS = 7;

/** @type {import('../ui/shell.js').AppHandle} */
let app;

/** @param {string} id */
const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
/** A text field, check box or date field of the sheet. @param {string} id */
const field = (id) => /** @type {HTMLInputElement} */ (document.getElementById(id));
const dialog = () => /** @type {HTMLDialogElement} */ (byId('entry-dlg'));
const form = () => /** @type {HTMLFormElement} */ (byId('entry-form'));

// A save waits for the disk. One that finishes late must not touch a form the
// user has moved on to: close a sheet opened since, or empty the next amount
// typed after "Save & add another". So every opening of the sheet gets a new
// number, and so does every edit of its fields.
let openings = 0;
let formVersion = 0;

/** @param {string} name @returns {string} value of the checked radio of the form, or empty text */
function checkedValue(name) {
  const radio = form().querySelector(`input[name="${name}"]:checked`);
  return radio ? /** @type {HTMLInputElement} */ (radio).value : '';
}

/** @param {string} name @param {string} value */
function check(name, value) {
  for (const radio of form().querySelectorAll(`input[name="${name}"]`)) {
    /** @type {HTMLInputElement} */ (radio).checked = /** @type {HTMLInputElement} */ (radio).value === value;
  }
}

function chosenType() {
  return checkedValue('type') === 'in' ? 'in' : 'out';
}

function titleFor(type) {
  return type === 'in' ? 'Money in' : 'Money out';
}

function showError(message) {
  byId('f-err').textContent = message;
}

// ---------------------------------------------------------------------------
// Chips

/** Names of the categories offered for a type, most used first; a pass over the book. */
function offeredNames(type) {
  return catsFor(type, S.categories, S.entries).map((c) => c.name);
}

/**
 * Fills the category chips for a type, most used first; a name to choose that
 * is not offered for the type (deleted, or of the other side) goes in front,
 * so an edited entry keeps showing its own category.
 * @param {'in'|'out'} type
 * @param {string} [name] the category to choose; the first chip when absent
 * @param {string[]} [names] the names offered for the type, when already known
 */
export function fillCats(type, name, names = offeredNames(type)) {
  if (name && !names.includes(name)) names.unshift(name);
  const chosen = name || names[0];
  const chips = names.map((n) => html`<label class="chip"><input type="radio" name="cat" value="${n}"${
    n === chosen && html` checked`}><span>${n}</span></label>`);
  setMarkup(byId('f-cats'), html`${chips}<button type="button" class="chip add" data-action="cat-add-inline">+ New</button>`);
}

/**
 * Fills the payment-mode chips; a mode outside the four chooses none.
 * @param {string} [mode]
 */
export function fillModes(mode) {
  setMarkup(byId('f-modes'), html`${MODES.map((m) => html`<label class="chip"><input type="radio" name="mode" value="${m}"${
    m === mode && html` checked`}><span>${m}</span></label>`)}`);
}

function fillPartyList() {
  const list = byId('party-list');
  list.replaceChildren(...S.parties.map((p) => {
    const option = document.createElement('option');
    option.value = p.name ?? '';
    return option;
  }));
}

// ---------------------------------------------------------------------------
// Opening and keeping the sheet consistent

/**
 * Brings the sheet's dependent parts in line with its fields: the khata box,
 * the expected hint and date label, and the live "= " sum hint.
 */
export function syncEntryForm() {
  byId('f-khata-wrap').hidden = field('f-party').value.trim() === '';
  const expected = checkedValue('status') === 'expected';
  byId('f-status-hint').hidden = !expected;
  byId('f-date-label').textContent = expected ? 'Due date' : 'Date';
  dialog().classList.toggle('expected', expected);
  const typed = field('f-amt').value;
  const sum = isExpression(typed) ? parseAmount(typed) : NaN;
  byId('f-amt-hint').textContent = Number.isNaN(sum) ? HINT_SUM : `= ${fmtAmt(sum)}`;
}

/**
 * Opens the entry sheet, for a new entry or on `options.entry`.
 * @param {EntryOptions} [options]
 */
export function openEntry(options = {}) {
  const entry = options.entry ?? null;
  openings += 1;
  S.editing = entry;
  const type = entry ? (entry.type === 'in' ? 'in' : 'out') : (options.type === 'in' ? 'in' : 'out');
  const today = isoDate();
  form().reset();
  byId('entry-title').textContent = entry ? 'Edit entry' : titleFor(type);
  check('type', type);
  check('status', (entry ? entry.status === 'expected' : options.expected) ? 'expected' : 'paid');
  byId('f-cur').textContent = getCurrency().trim();
  let amount = '';
  if (entry) amount = amountFieldText(entry.amount);
  else if (options.amount != null) amount = amountFieldText(options.amount);
  field('f-amt').value = amount;
  fillCats(type, entry ? entry.category : options.category);
  fillModes(entry ? entry.mode : (S.lastMode?.[type] || 'Cash'));
  let date = today;
  if (entry) date = entry.date;
  else if (options.expected) date = addDays(today, EXPECTED_DUE_DAYS);
  else if (S.view === 'day') date = S.day;
  field('f-date').value = date;
  let party = '';
  if (entry) party = partyName(entry.partyId, S.parties);
  else if (options.party) party = options.party.name ?? '';
  field('f-party').value = party;
  field('f-khata').checked = entry ? entry.khata === true : options.khata !== false;
  field('f-note').value = entry ? (entry.note ?? '') : '';
  fillPartyList();
  byId('f-delete').hidden = !entry;
  byId('f-again').hidden = Boolean(entry);
  showError('');
  syncEntryForm();
  dialog().dataset.type = type;
  if (!dialog().open) dialog().showModal();
  byId('f-amt').focus();
}

/** The type radio changed: recolour, retitle while adding, and offer that side's categories. */
function switchType() {
  const type = chosenType();
  dialog().dataset.type = type;
  if (!S.editing) byId('entry-title').textContent = titleFor(type);
  const chosen = checkedValue('cat');
  const names = offeredNames(type);
  fillCats(type, names.includes(chosen) ? chosen : undefined, names);
}

// ---------------------------------------------------------------------------
// Saving

/**
 * The party for a typed name: the book's party of that name ignoring case, or
 * a new one, stored before the entry that refers to it.
 * @param {string} typed
 * @returns {Promise<Party|null>}
 */
async function partyFor(typed) {
  const name = cleanName(typed, PARTY_NAME_MAX);
  if (!name) return null;
  const found = findPartyByName(S.parties, name);
  if (found) return found;
  /** @type {Party} */
  const party = { id: uid(), bookId: S.book.id, name, createdAt: stamp() };
  await put('parties', party);
  // Stored now even if the entry then fails, so `S` must know it too, or the
  // next save would make a second party of the same name.
  S.parties.push(party);
  sortParties(S.parties);
  fillPartyList();
  return party;
}

/**
 * Puts a saved entry into `S.entries` or `S.expected`, in its place. An entry
 * of another book than the open one stays out: its lists are not loaded.
 * @param {Entry} entry
 * @param {Entry|null} [previous] the copy the lists held (null: a new entry)
 */
export function placeEntry(entry, previous) {
  if (entry.bookId !== S.book?.id) return;
  placeInBook(entry, previous);
}

/**
 * Undo of a deletion or of Mark paid: the kept record stored again and put
 * back in its place, with the focus on its row.
 * @param {Entry} entry
 * @param {Entry} [replacing] the copy the lists hold meanwhile, if any
 */
export async function putBack(entry, replacing) {
  if (!(await committed(() => put('entries', entry)))) return;
  placeEntry(entry, replacing);
  app.render();
  focusRecord(entry.id);
}

/** Empties the sheet for the next entry, keeping type, category, mode and date. */
function clearForNext() {
  S.editing = null;
  for (const id of ['f-amt', 'f-note', 'f-party']) field(id).value = '';
  showError('');
  syncEntryForm();
  field('f-amt').focus();
}

let saving = false;

/**
 * Checks and saves the sheet. Yields true when saved, false when a message
 * was shown (or a save is already under way).
 * @param {boolean} again keep the sheet open for another entry
 * @returns {Promise<boolean>}
 */
export async function saveEntry(again) {
  // A second press while the first save waits for the store would save twice.
  if (saving) return false;
  const type = chosenType();
  const checked = checkEntryInput({ amountText: field('f-amt').value, category: checkedValue('cat'), date: field('f-date').value });
  if ('error' in checked) {
    showError(checked.error);
    if (checked.field === 'amount') field('f-amt').focus();
    if (checked.field === 'date') field('f-date').focus();
    return false;
  }
  saving = true;
  const editing = S.editing;
  const startedOpening = openings;
  const startedVersion = formVersion;
  try {
    const mode = checkedValue('mode') || 'Cash';
    // Read every field before the first wait: the form may change meanwhile.
    const typed = {
      party: field('f-party').value,
      category: checkedValue('cat'),
      date: field('f-date').value,
      khata: field('f-khata').checked,
      note: cutText(field('f-note').value.trim(), NOTE_MAX),
      status: checkedValue('status') === 'expected' ? /** @type {const} */ ('expected') : /** @type {const} */ ('paid'),
    };
    /** @type {Entry|undefined} */
    let entry;
    const wrote = await committed(async () => {
      const party = await partyFor(typed.party);
      entry = {
        ...(editing ? recordOf(editing) : { id: uid(), bookId: S.book.id, createdAt: stamp() }),
        type,
        amount: checked.amount,
        category: typed.category,
        mode,
        date: typed.date,
        partyId: party ? party.id : null,
        khata: Boolean(party) && typed.khata,
        note: typed.note,
        status: typed.status,
        updatedAt: stamp(),
      };
      await put('entries', entry);
    });
    if (!wrote || !entry) return false;
    S.lastMode = { ...S.lastMode, [type]: mode };
    S.settings.lastMode = S.lastMode;
    setSetting('lastMode', S.lastMode).catch((error) => console.error(error));
    placeEntry(entry, editing);
    const sameSheet = startedOpening === openings && dialog().open;
    if (sameSheet && S.view === 'day' && entry.status !== 'expected') S.day = entry.date;
    toast(savedMessage(entry, Boolean(editing), isoDate()));
    if (sameSheet && again && startedVersion === formVersion) clearForNext();
    else if (sameSheet && !again) dialog().close();
    app.render();
    if (sameSheet && !again) focusRecord(entry.id);
    return true;
  } finally {
    saving = false;
  }
}

// ---------------------------------------------------------------------------
// Deleting

/**
 * Deletes an entry at once and offers Undo in the toast.
 * @param {string} id
 * @param {Event} [event] the click that asked for it
 */
export async function deleteEntry(id, event) {
  const entry = findEntry(id);
  if (!entry) return;
  const place = rowPlace(id);
  if (!(await committed(() => del('entries', entry.id)))) return;
  takeFromBook(entry.id, entry);
  holdRowClicks(event);
  app.render();
  returnFocus(place);
  toast(`Deleted ${fmtAmt(entry.amount)} · ${entry.category}`, {
    action: 'Undo',
    onAction: () => putBack(entry),
  });
}

// ---------------------------------------------------------------------------
// A new category from inside the sheet

/** Closes the sheet for the category sheet and comes back with the input intact. */
async function addCategoryInline() {
  const type = chosenType();
  const kept = {
    amount: field('f-amt').value,
    date: field('f-date').value,
    party: field('f-party').value,
    note: field('f-note').value,
    khata: field('f-khata').checked,
    mode: checkedValue('mode'),
    status: checkedValue('status'),
    editing: S.editing,
  };
  dialog().close();
  const category = await categoryDialog(null, type);
  openEntry(kept.editing ? { type, entry: kept.editing } : { type });
  S.editing = kept.editing;
  // The type the user had switched to stays, also on an edited entry.
  check('type', type);
  dialog().dataset.type = type;
  if (!kept.editing) byId('entry-title').textContent = titleFor(type);
  field('f-amt').value = kept.amount;
  field('f-date').value = kept.date;
  field('f-party').value = kept.party;
  field('f-note').value = kept.note;
  field('f-khata').checked = kept.khata;
  check('status', kept.status || 'paid');
  let name;
  if (category && (category.kind === type || category.kind === 'both')) name = category.name;
  else if (kept.editing) name = kept.editing.category;
  fillCats(type, name);
  fillModes(kept.mode || 'Cash');
  syncEntryForm();
}

// ---------------------------------------------------------------------------
// The sheet's own events

/** Binds the static entry sheet's form and buttons; run once at start-up. */
function bindEntrySheet() {
  const sheet = dialog();
  const entryForm = form();
  entryForm.addEventListener('submit', (event) => {
    event.preventDefault();
    saveEntry(false);
  });
  byId('f-again').addEventListener('click', () => saveEntry(true));
  byId('f-delete').addEventListener('click', () => {
    const entry = S.editing;
    sheet.close();
    if (entry) deleteEntry(entry.id);
  });
  entryForm.addEventListener('change', (event) => {
    formVersion += 1;
    if (/** @type {HTMLInputElement} */ (event.target).name === 'type') switchType();
    syncEntryForm();
  });
  entryForm.addEventListener('input', () => {
    formVersion += 1;
    syncEntryForm();
  });
  sheet.addEventListener('close', () => {
    // Reopened already (the category sheet's round trip) means still editing.
    if (!sheet.open) S.editing = null;
  });
}

/** The entry sheet: no view of its own, opened from the views' buttons and rows. */
/** @type {import('../ui/shell.js').ViewModule} */
export const entrySheet = {
  actions: {
    'add-in': () => openEntry({ type: 'in' }),
    'add-out': () => openEntry({ type: 'out' }),
    edit: (control) => {
      const entry = findEntry(control.dataset.id);
      if (entry) openEntry({ entry });
    },
    delete: (control, event) => deleteEntry(control.dataset.id, event),
    'cat-add-inline': () => addCategoryInline(),
  },
  bind: (handle) => {
    app = handle;
    bindEntrySheet();
  },
};
