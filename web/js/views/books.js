// The book sheet: makes a new book (from the book picker's "+ New book…" and
// the More view's "+ Add book") or edits a book's name and starting balance;
// and deleting a book with its entries and parties.

import { del, delMany, getAll, put } from '../db.js';
import { cutText, parseAmount, uid } from '../util.js';
import { S, sortBooks } from '../ledger/state.js';
import { committed } from '../ledger/writes.js';
import { html } from '../ui/html.js';
import { ask, confirmAsk } from '../ui/sheets.js';
import { toast } from '../ui/toast.js';
import { bookDeleteText } from './more-rules.js';

/** @typedef {import('../db.js').Book} Book */

export const BOOK_NAME_MAX = 40;

/** @type {import('../ui/shell.js').AppHandle} */
let app;

/**
 * Reads the book sheet's two fields.
 * @param {string} nameText
 * @param {string} openingText
 * @returns {{name: string, opening: number} | {error: string}}
 */
export function readBookForm(nameText, openingText) {
  const name = cutText(String(nameText ?? '').trim(), BOOK_NAME_MAX).trim();
  if (!name) return { error: 'A book needs a name.' };
  const typed = String(openingText ?? '').trim();
  if (!typed) return { name, opening: 0 };
  // People type the minus sign they see in amounts; the parser knows only "-".
  const opening = parseAmount(typed.replace(/^\u2212/, '-'));
  if (Number.isNaN(opening)) return { error: 'Starting balance is not a number.' };
  return { name, opening };
}

/**
 * The starting balance as the field shows it when editing: plain units, empty for 0.
 * @param {Book} [book]
 */
export function openingFieldText(book) {
  const opening = book?.opening ?? 0;
  return opening ? String(opening / 100) : '';
}

/** @param {string} id */
const textField = (id) => /** @type {HTMLInputElement} */ (document.getElementById(id));

/**
 * Shows the book sheet for a new book (no argument) or for editing `book`.
 * @param {Book} [book]
 */
export async function bookDialog(book) {
  const editing = Boolean(book);
  const body = html`
    <label class="field"><span class="field-label">Name</span>
      <input id="a-name" maxlength="${BOOK_NAME_MAX}" placeholder="e.g. Shop" autocomplete="off" value="${editing ? book.name ?? '' : ''}"></label>
    <label class="field"><span class="field-label">Starting balance (money you had when you began)</span>
      <input id="a-open" inputmode="decimal" placeholder="0" autocomplete="off" value="${openingFieldText(book)}"></label>`;
  const choice = await ask(editing ? 'Edit book' : 'New book', body, [
    { label: editing ? 'Save' : 'Create', value: 'ok', style: 'primary' },
    { label: 'Cancel', value: '' },
  ]);
  if (choice !== 'ok') return;
  const read = readBookForm(textField('a-name').value, textField('a-open').value);
  if ('error' in read) {
    toast(read.error);
    return;
  }
  /** @type {Book} */
  const saved = editing
    ? { ...book, name: read.name, opening: read.opening }
    : { id: uid(), name: read.name, opening: read.opening, createdAt: new Date().toISOString() };
  if (!(await committed(() => put('books', saved)))) return;
  S.books = sortBooks(await getAll('books'));
  if (!editing) {
    await app.switchBook(saved.id);
    toast(`Book "${saved.name}" created and opened.`);
    return;
  }
  if (S.book?.id === saved.id) S.book = S.books.find((b) => b.id === saved.id) ?? saved;
  app.render();
}

/**
 * Deletes a book with all its entries, paid and expected, and its parties,
 * once the user confirms. The last book stays. When the open book goes, the
 * oldest remaining book opens.
 * @param {string} id
 */
export async function deleteBook(id) {
  const book = S.books.find((b) => b.id === id);
  if (!book || S.books.length < 2) return;
  const name = book.name ?? '';
  const counted = await getAll('entries', 'bookId', id);
  if (!(await confirmAsk(`Delete book "${name}"?`, bookDeleteText(counted.length)))) return;
  // Read again: entries may have arrived while the question was open, and
  // none may stay behind without their book.
  const entries = await getAll('entries', 'bookId', id);
  if (!(await committed(() => delMany('entries', entries.map((e) => e.id))))) return;
  const parties = await getAll('parties', 'bookId', id);
  const done = (await committed(() => delMany('parties', parties.map((p) => p.id))))
    && (await committed(() => del('books', id)));
  if (!done) {
    // The entries are gone already; the open book's lists must say so.
    await app.switchBook(S.book?.id ?? '');
    return;
  }
  const wasOpen = S.book?.id === id;
  S.books = S.books.filter((b) => b.id !== id);
  await app.switchBook(wasOpen ? S.books[0].id : S.book.id);
  toast(`Book "${name}" deleted.`);
}

/**
 * The book of a button's `data-id`, or nothing.
 * @param {HTMLElement} control
 */
const bookOf = (control) => S.books.find((b) => b.id === control.dataset.id);

/** The book sheet: opened from the book picker and the More view. */
/** @type {import('../ui/shell.js').ViewModule} */
export const bookSheet = {
  actions: {
    'book-add': () => bookDialog(),
    'book-open': (control) => app.switchBook(control.dataset.id),
    'book-edit': (control) => {
      const book = bookOf(control);
      return book ? bookDialog(book) : null;
    },
    'book-delete': (control) => deleteBook(control.dataset.id),
  },
  bind: (handle) => {
    app = handle;
  },
};
