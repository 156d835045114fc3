// The Month view: one month of the open book at a glance. Until it is built
// it counts the month's entries.

import { fmtMonth } from '../util.js';
import { monthEntries, plural } from '../ledger/figures.js';
import { S } from '../ledger/state.js';
import { placeholder } from './placeholder.js';

/** @type {import('../ui/shell.js').ViewModule} */
export const monthView = {
  key: 'month',
  render: () => placeholder('month', fmtMonth(S.month), [
    `${plural(monthEntries(S.entries, S.month).length, 'entry', 'entries')} this month.`,
  ]),
};
