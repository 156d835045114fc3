// Modal sheets: the shared closing rules of every <dialog> on the page and the
// ask sheet (`ask`, `confirmAsk`) that views use for small questions.
//
// A sheet closes through a `data-close` button, a click on its dimmed backdrop
// or Escape (the platform's own cancel of a modal dialog); its input is then
// dropped. The ask sheet yields the value of the chosen action, or empty text
// when it was dismissed any of those ways.

import { html, setMarkup } from './html.js';

/**
 * @typedef {Object} AskAction
 * @property {string} label
 * @property {string} [value]  empty text when absent
 * @property {string} [style]  'primary', 'ghost', 'danger' or 'ghost danger-text'; 'ghost' when absent
 */

/** @type {AskAction[]} */
const DEFAULT_ACTIONS = [
  { label: 'OK', value: 'ok', style: 'primary' },
  { label: 'Cancel', value: '' },
];

// Fields in which Enter means "choose the main action" and into which the
// sheet puts the focus first. Buttons, boxes and radios keep their own keys.
const TEXT_FIELD = 'input:not([type=checkbox]):not([type=radio]):not([type=button]):not([type=submit]):not([type=reset]):not([type=hidden]):not([type=range]):not([type=color]):not([type=file])';

/** @returns {boolean} whether the element takes typed text (text field, drop-down, text area) */
export function isTypingTarget(el) {
  if (!el || !(el instanceof Element)) return false;
  return el.matches(`${TEXT_FIELD}, select, textarea`) || /** @type {HTMLElement} */ (el).isContentEditable;
}

/** @returns {boolean} whether any sheet is open */
export function anySheetOpen() {
  return document.querySelector('dialog[open]') !== null;
}

/** Closes every open sheet; an open ask sheet yields the empty result. */
export function closeAllSheets() {
  for (const dialog of document.querySelectorAll('dialog[open]')) /** @type {HTMLDialogElement} */ (dialog).close('');
}

/**
 * Gives one dialog the shared closing rules. The backdrop counts only when the
 * press also began on it, so selecting text in a field and letting go beside
 * the sheet does not throw the input away.
 * @param {HTMLDialogElement} dialog
 */
function bindSheet(dialog) {
  let pressedOnBackdrop = false;
  const onBackdrop = (event) => {
    if (event.target !== dialog) return false;
    const box = dialog.getBoundingClientRect();
    return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
  };
  dialog.addEventListener('pointerdown', (event) => {
    pressedOnBackdrop = onBackdrop(event);
  });
  dialog.addEventListener('click', (event) => {
    const closer = /** @type {Element} */ (event.target).closest('[data-close]');
    if (closer && dialog.contains(closer)) {
      event.preventDefault();
      dialog.close('');
      return;
    }
    if (pressedOnBackdrop && onBackdrop(event)) dialog.close('');
    pressedOnBackdrop = false;
  });
  // Escape: the dialog's cancel; make sure the result is the empty one.
  dialog.addEventListener('cancel', () => {
    dialog.returnValue = '';
  });
  // The web view may leave the focus on a field of the closed sheet, where it
  // would swallow the keyboard shortcuts as typing; let it go.
  dialog.addEventListener('close', () => {
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && dialog.contains(focused)) focused.blur();
  });
}

/** Binds the closing rules of every sheet of the page; run once at start-up. */
export function bindSheets() {
  for (const dialog of document.querySelectorAll('dialog')) bindSheet(/** @type {HTMLDialogElement} */ (dialog));
  bindAsk();
}

/** @type {((value: string) => void) | null} */
let pendingAsk = null;

function askDialog() {
  return /** @type {HTMLDialogElement} */ (document.getElementById('ask-dlg'));
}

function bindAsk() {
  const dialog = askDialog();
  dialog.addEventListener('close', () => {
    // A close queued by an earlier ask may arrive after the next ask opened
    // the sheet again; that one is not ours to answer.
    if (dialog.open) return;
    const resolve = pendingAsk;
    pendingAsk = null;
    resolve?.(dialog.returnValue);
  });
  document.getElementById('ask-body').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    const target = /** @type {Element} */ (event.target);
    if (!target.matches(TEXT_FIELD)) return;
    event.preventDefault();
    const main = document.querySelector('#ask-actions button');
    if (main) /** @type {HTMLButtonElement} */ (main).click();
  });
}

/**
 * Shows the ask sheet and yields the value of the chosen action, or empty text
 * when the sheet was dismissed. The body's fields keep what the user typed
 * until the next ask, so the caller reads them after the answer.
 * @param {string} title
 * @param {import('./html.js').Markup} body
 * @param {AskAction[]} [actions] the main action first
 * @returns {Promise<string>}
 */
export function ask(title, body, actions = DEFAULT_ACTIONS) {
  const dialog = askDialog();
  if (pendingAsk) {
    const earlier = pendingAsk;
    pendingAsk = null;
    earlier('');
  }
  if (dialog.open) dialog.close('');
  document.getElementById('ask-title').textContent = title;
  setMarkup(document.getElementById('ask-body'), body);
  const row = document.getElementById('ask-actions');
  row.replaceChildren(...actions.map((action) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = `btn ${action.style || 'ghost'}`;
    button.textContent = action.label;
    button.addEventListener('click', () => dialog.close(action.value ?? ''));
    return button;
  }));
  dialog.returnValue = '';
  const answer = new Promise((resolve) => {
    pendingAsk = resolve;
  });
  dialog.showModal();
  const field = document.getElementById('ask-body').querySelector(`${TEXT_FIELD}, select, textarea`);
  /** @type {HTMLElement|null} */ (field ?? row.firstElementChild)?.focus();
  return /** @type {Promise<string>} */ (answer);
}

/**
 * A yes-or-cancel question; true only when the main action was chosen.
 * @param {string} title
 * @param {string} text plain text
 * @param {string} [label]
 * @param {string} [style]
 */
export async function confirmAsk(title, text, label = 'Delete', style = 'danger') {
  const value = await ask(title, html`<p>${text}</p>`, [
    { label, value: 'ok', style },
    { label: 'Cancel', value: '' },
  ]);
  return value === 'ok';
}
