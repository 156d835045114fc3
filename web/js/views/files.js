// Files from the user's side: the buttons that export CSV, print statements,
// write a backup and restore one, wherever the views place them. This module
// has no view of its own; its actions join the one table, so "CSV" in the
// Month view and "Export CSV (this book)" in the More view both land here.
//
// A restore asks first (the Restore sheet: replace or merge), shows how far
// it has come while the store writes, and on any failure shows the "Could
// not restore" sheet with the reason, the device unchanged.

import { getSetting, setSetting } from '../db.js';
import { MAX_DATE, MIN_DATE, daysInMonth, isoDate, pad, setCurrency } from '../util.js';
import { monthEntries, plural } from '../ledger/figures.js';
import { bookLoaded } from '../ledger/book-load.js';
import { findEntries } from '../ledger/search-text.js';
import { S, loadAll } from '../ledger/state.js';
import { html, setMarkup } from '../ui/html.js';
import { ask } from '../ui/sheets.js';
import { applyTheme } from '../ui/theme.js';
import { messageOf, reportFailure, toast } from '../ui/toast.js';
import {
  CSV_NAMES, backupName, backupText, exportAllCSV, exportCSV, makeBackup, pickFile, printStatement, restoreBackup,
  saveFile, validateBackup,
} from '../io.js';
import { restoreProgress, restoreSummary } from './files-rules.js';

/** @typedef {import('../db.js').Entry} Entry */

/** @type {import('../ui/shell.js').AppHandle} */
let app;

const bookName = () => S.book?.name ?? '';

/**
 * An action over the open book's lists. A big book's full lists are still
 * being read for a moment after it opens; a file or statement made from the
 * part read so far would leave entries out, so the action waits for them.
 * @param {() => unknown} action
 */
const wholeBook = (action) => async () => {
  await bookLoaded();
  return action();
};

/** @param {string} key YYYY-MM @returns {{first: string, last: string}} */
function monthPeriod(key) {
  return { first: `${key}-01`, last: `${key}-${pad(daysInMonth(key))}` };
}

/** Every search result, oldest first. */
function searchList() {
  return findEntries(S.search, S.entries, S.parties).reverse();
}

// ---------------------------------------------------------------------------
// Statements

/** The open party's paid entries in book order, with its name; null when no party page shows. */
function openPartyEntries() {
  const party = S.parties.find((p) => p.id === S.partyOpen);
  if (!party) return null;
  return { name: party.name ?? '', entries: S.entries.filter((e) => e.partyId === party.id) };
}

/**
 * A date field of the period sheet.
 * @param {string} id
 * @param {string} label
 * @param {string} value
 */
function dateField(id, label, value) {
  return html`<div class="field"><label class="field-label" for="${id}">${label}</label>
    <input id="${id}" type="date" min="${MIN_DATE}" max="${MAX_DATE}" value="${value}"></div>`;
}

/** The period sheet: asks for From and To, the month shown by default, and prints. */
export async function statementDialog() {
  const { first, last } = monthPeriod(S.month);
  const choice = await ask('PDF statement', html`<p class="muted">Opens the print window. Choose <b>Save as PDF</b> there to keep a PDF.</p>
    <div class="row2">${dateField('st-from', 'From', first)}${dateField('st-to', 'To', last)}</div>`, [
    { label: 'Open', value: 'ok', style: 'primary' },
    { label: 'Cancel', value: '' },
  ]);
  if (choice !== 'ok') return;
  const from = /** @type {HTMLInputElement} */ (document.getElementById('st-from')).value;
  const to = /** @type {HTMLInputElement} */ (document.getElementById('st-to')).value;
  if (!from || !to || from > to) {
    toast('Pick a valid date range.');
    return;
  }
  await bookLoaded();
  await printStatement(from, to);
}

// ---------------------------------------------------------------------------
// Backup

/** Writes a backup file where the user says, and remembers the day. */
export async function doBackup() {
  const backup = await makeBackup();
  let path;
  try {
    path = await saveFile(backupName(), backupText(backup), 'application/json');
  } catch (error) {
    reportFailure(error, messageOf(error));
    return;
  }
  if (!path) return;
  const today = isoDate();
  S.settings.lastBackup = today;
  try {
    await setSetting('lastBackup', today);
  } catch (error) {
    // The file is saved all the same; only the reminder may come back early.
    console.error(error);
  }
  toast(`Backup saved (${plural(backup.entries.length, 'entry', 'entries')}). Keep the file somewhere safe, e.g. Google Drive.`);
  app.render();
}

// ---------------------------------------------------------------------------
// Restore

const RESTORE_ACTIONS = [
  { label: 'Replace', value: 'replace', style: 'danger' },
  { label: 'Merge', value: 'merge', style: 'primary' },
  { label: 'Cancel', value: '' },
];

/**
 * Says why a file could not be restored, in its own sheet.
 * @param {unknown} error
 */
async function cannotRestore(error) {
  console.error(error);
  const message = /** @type {{message?: string}|null} */ (error)?.message || 'The file could not be read.';
  await ask('Could not restore', html`<p>${message}</p>`, [{ label: 'OK', value: '', style: 'primary' }]);
}

/**
 * The sheet that shows how far a restore has come. It cannot be closed: the
 * restore is one transaction that either lands whole or not at all, and the
 * page must not be used meanwhile against lists about to be replaced.
 * @param {number} total entries in the file
 */
function progressSheet(total) {
  const dialog = document.createElement('dialog');
  dialog.className = 'sheet-dlg narrow restore-dlg';
  dialog.setAttribute('aria-labelledby', 'restore-title');
  setMarkup(dialog, html`<div class="sheet"><div class="sheet-head"><h2 id="restore-title">Restore backup</h2></div>
    <div class="sheet-body"><p class="restore-progress" role="status">${restoreProgress(0, total)}</p></div></div>`);
  dialog.addEventListener('cancel', (event) => event.preventDefault());
  document.body.append(dialog);
  dialog.showModal();
  const line = /** @type {HTMLElement} */ (dialog.querySelector('.restore-progress'));
  let shown = 0;
  let frame = 0;
  return {
    /** @param {number} written */
    update(written) {
      shown = written;
      // Writes succeed thousands a second; the line follows once a frame.
      frame ||= requestAnimationFrame(() => {
        frame = 0;
        line.textContent = restoreProgress(shown, total);
      });
    },
    close() {
      cancelAnimationFrame(frame);
      dialog.close();
      dialog.remove();
    },
  };
}

/**
 * Reads a file as a backup; fails with the parser's message, or the sentence
 * of the first check the data fails.
 * @param {File} file
 */
async function readBackup(file) {
  const data = JSON.parse(await file.text());
  return { data, counts: validateBackup(data) };
}

/** Reads the restored display settings into the app state and applies them. */
async function takeRestoredSettings() {
  const absent = Symbol('absent');
  for (const key of /** @type {const} */ (['currency', 'theme'])) {
    const value = await getSetting(key, absent);
    if (value !== absent) S.settings[key] = value;
  }
  setCurrency(S.settings.currency);
  applyTheme();
}

/** Restores a backup file the user picks, replacing or merging, after asking. */
export async function doRestore() {
  const file = await pickFile('.json,application/json');
  if (!file) return;
  let backup;
  try {
    backup = await readBackup(file);
  } catch (error) {
    await cannotRestore(error);
    return;
  }
  const { data, counts } = backup;
  const choice = await ask('Restore backup', restoreSummary(file.name, counts, data.exportedAt), RESTORE_ACTIONS);
  if (choice !== 'replace' && choice !== 'merge') return;
  const progress = progressSheet(counts.entries);
  try {
    await restoreBackup(data, choice === 'replace', (written) => progress.update(written));
  } catch (error) {
    progress.close();
    await cannotRestore(error);
    return;
  }
  progress.close();
  await takeRestoredSettings();
  await loadAll();
  S.partyOpen = null;
  app.render();
  toast('Backup restored.');
}

// ---------------------------------------------------------------------------

/** @type {import('../ui/shell.js').ViewModule} */
export const filesModule = {
  actions: {
    'month-csv': wholeBook(() => exportCSV(monthEntries(S.entries, S.month), CSV_NAMES.month(bookName(), S.month))),
    'search-csv': wholeBook(() => exportCSV(searchList(), CSV_NAMES.search(bookName()))),
    'export-csv': wholeBook(() => exportCSV(S.entries, CSV_NAMES.book(bookName()))),
    'export-csv-all': () => exportAllCSV(CSV_NAMES.all()),
    'month-print': wholeBook(() => {
      const { first, last } = monthPeriod(S.month);
      return printStatement(first, last);
    }),
    'search-print': wholeBook(() => printStatement('', '', searchList(), 'Search results')),
    'party-print': wholeBook(() => {
      const party = openPartyEntries();
      if (party) return printStatement('', '', party.entries, `Party statement: ${party.name}`);
      return undefined;
    }),
    statement: () => statementDialog(),
    backup: () => doBackup(),
    restore: () => doRestore(),
  },
  bind: (handle) => {
    app = handle;
  },
};
