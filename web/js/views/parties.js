// The Parties view: the open book's udhaar / khata with each person or shop.
// Until it is built it counts the book's parties.

import { plural } from '../ledger/figures.js';
import { S } from '../ledger/state.js';
import { placeholder } from './placeholder.js';

/** @type {import('../ui/shell.js').ViewModule} */
export const partiesView = {
  key: 'khata',
  render: () => placeholder('khata', 'Parties', [`${plural(S.parties.length, 'party', 'parties')} in this book.`]),
};
