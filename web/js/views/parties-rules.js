// The rules of the Parties view that need no page: what a typed name means,
// the words beside a balance, the lists of one party's page, the entries a
// deleted party leaves behind, and which rows of a long list to draw.

import { recordOf } from '../ledger/entry-packs.js';
import { partiesByBalance } from '../ledger/figures.js';
import { PARTY_NAME_MAX, cleanName, findPartyByName } from './entry-rules.js';

/**
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Party} Party
 */

export const ANOTHER_PARTY = 'Another party has that name.';

/**
 * What "Add party" does with the typed text: nothing for a blank name, open
 * the book's party of that name (ignoring case and spacing), or make one.
 * @param {Party[]} parties the book's parties
 * @param {string} typed
 * @returns {{party: Party}|{name: string}|null}
 */
export function addTarget(parties, typed) {
  const name = cleanName(typed, PARTY_NAME_MAX);
  if (!name) return null;
  const party = findPartyByName(parties, name);
  return party ? { party } : { name };
}

/**
 * What "Rename party" does with the typed text: nothing for a blank name,
 * refuse a name that another party of the book has ignoring case, else the
 * new name. The party's own name in another case is allowed.
 * @param {Party[]} parties the book's parties
 * @param {string} id the party being renamed
 * @param {string} typed
 * @returns {{name: string}|{error: string}|null}
 */
export function renameTarget(parties, id, typed) {
  const name = cleanName(typed, PARTY_NAME_MAX);
  if (!name) return null;
  const wanted = name.toLowerCase();
  const clash = parties.some((p) => p.id !== id && cleanName(p.name, PARTY_NAME_MAX).toLowerCase() === wanted);
  return clash ? { error: ANOTHER_PARTY } : { name };
}

/**
 * The words and colour beside a balance in the list.
 * @param {number} balance paise; positive: the party will pay the user
 * @returns {{word: string, kind: 'in'|'out'|''}}
 */
export function balanceWord(balance) {
  if (balance > 0) return { word: 'you will get', kind: 'in' };
  if (balance < 0) return { word: 'you will give', kind: 'out' };
  return { word: 'Settled', kind: '' };
}

/**
 * The label of the balance card on a party's page.
 * @param {string} name
 * @param {number} balance
 * @returns {string}
 */
export function balanceLabel(name, balance) {
  if (balance > 0) return `${name} will pay you`;
  if (balance < 0) return `You will pay ${name}`;
  return 'All settled';
}

/**
 * The text of the delete confirmation, counting the entries that stay.
 * @param {number} n entries, paid and expected, with the party
 * @returns {string}
 */
export function deleteText(n) {
  if (n <= 0) return 'This party has no entries.';
  return `Their ${n === 1 ? '1 entry stays' : `${n} entries stay`} in your ledger without a party name.`;
}

/**
 * The two lists of a party's page, each from one pass: its paid entries
 * newest first (latest date, and within a day the latest made), whether or
 * not they count in its balance, and its expected entries in entry order.
 * @param {string} id
 * @param {Entry[]} entries the book's paid entries, in entry order
 * @param {Entry[]} expected the book's expected entries, in entry order
 * @returns {{paid: Entry[], expected: Entry[]}}
 */
export function partyLists(id, entries, expected) {
  const paid = [];
  for (let i = entries.length - 1; i >= 0; i--) if (entries[i].partyId === id) paid.push(entries[i]);
  return { paid, expected: expected.filter((e) => e.partyId === id) };
}

/**
 * The entries, paid and expected, that a deleted party leaves in the ledger:
 * copies without the party and off every balance.
 * @param {string} id
 * @param {Entry[]} entries
 * @param {Entry[]} expected
 * @returns {Entry[]}
 */
export function entriesLeftBy(id, entries, expected) {
  const left = [];
  for (const list of [entries, expected]) {
    for (const e of list) if (e.partyId === id) left.push({ ...recordOf(e), partyId: null, khata: false });
  }
  return left;
}

/**
 * The list's rows in order with their balances.
 * @param {Party[]} parties
 * @param {Map<string, number>} balances
 * @returns {{party: Party, balance: number}[]}
 */
export function listRows(parties, balances) {
  return partiesByBalance(parties, balances).map((party) => ({ party, balance: balances.get(party.id) || 0 }));
}

/**
 * The rows of a long list to draw: those within the window's height plus
 * `spare` pixels above and below it. Rows sit `pitch` pixels apart from the
 * list's top, which is `top` pixels below the window's top (negative once
 * scrolled past).
 * @param {{top: number, height: number, pitch: number, count: number, spare: number}} view
 * @returns {{first: number, end: number}} rows first to end − 1
 */
export function rowWindow({ top, height, pitch, count, spare }) {
  if (count <= 0 || pitch <= 0) return { first: 0, end: 0 };
  const first = Math.max(0, Math.floor((-top - spare) / pitch));
  const end = Math.min(count, Math.max(0, Math.ceil((height - top + spare) / pitch)));
  return { first: Math.min(first, end), end };
}
