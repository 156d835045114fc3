// The Search view: finding entries of the open book by words and filters.
// Until it is built it counts the book's entries.

import { plural } from '../ledger/figures.js';
import { S } from '../ledger/state.js';
import { placeholder } from './placeholder.js';

/** @type {import('../ui/shell.js').ViewModule} */
export const searchView = {
  key: 'search',
  render: () => placeholder('search', 'Search', [`${plural(S.entries.length, 'entry', 'entries')} in this book.`]),
};
