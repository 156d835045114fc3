// Pieces that several views draw the same way: a view's section, the pair of
// big money buttons under the cards, and a figure card.

import { MINUS_SIGN, fmtAmt } from '../util.js';
import { html } from './html.js';

/**
 * @param {string} key
 * @returns {HTMLElement}
 */
export function section(key) {
  return /** @type {HTMLElement} */ (document.getElementById(`view-${key}`));
}

/**
 * The two big buttons: money in with "+", then money out with "−".
 * @param {{action: string, label: string}} moneyIn
 * @param {{action: string, label: string}} moneyOut
 */
export function bigActions(moneyIn, moneyOut) {
  return html`<div class="big-actions">
      <button type="button" class="btn-in" data-action="${moneyIn.action}"><span class="big-sign" aria-hidden="true">+</span>${moneyIn.label}</button>
      <button type="button" class="btn-out" data-action="${moneyOut.action}"><span class="big-sign" aria-hidden="true">${MINUS_SIGN}</span>${moneyOut.label}</button>
    </div>`;
}

/**
 * One figure card: a label over an amount, coloured for money in or out, or
 * set apart as the closing balance.
 * @param {string} label
 * @param {number} amount paise
 * @param {''|'in'|'out'|'closing'} [kind]
 */
export function card(label, amount, kind = '') {
  const amountClass = kind === 'in' || kind === 'out' ? ` amt-${kind}` : '';
  return html`<div class="card${kind === 'closing' ? ' closing' : ''}"><span class="card-label">${label}</span>
    <span class="card-amt${amountClass}">${fmtAmt(amount)}</span></div>`;
}
