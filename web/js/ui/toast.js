// The toast: one short message at a time near the bottom edge, optionally
// with one action such as Undo. A new toast replaces the old one together with
// its action, so an Undo can never act on a message that is no longer shown.
//
// It is also the one way a failure reaches the user: `reportFailure` logs the
// error and tells it in the toast, whichever view or action it came from.
//
// It shows in an open sheet too ("Save & add another" confirms while the
// sheet stays). A modal sheet paints over the rest of the page and makes all
// of it inert, even a popover shown above it, so while a sheet is open the
// toast lives inside the topmost one, right above its buttons, and goes back
// to the page when the sheet closes.

const DEFAULT_MS = 4500;
const WITH_ACTION_MS = 7000;

let hideTimer = 0;
/** @type {HTMLButtonElement|null} the action button of the toast shown, if any */
let shownAction = null;

/**
 * How long a toast stays, in ms; 0 means until dismissed or replaced.
 * @param {number|undefined} ms
 * @param {boolean} hasAction
 */
export function toastDuration(ms, hasAction) {
  const wanted = ms ?? DEFAULT_MS;
  if (wanted === 0) return 0;
  return hasAction ? Math.max(wanted, WITH_ACTION_MS) : wanted;
}

/** @type {MutationObserver|null} */
let sheetWatch = null;

/**
 * Where the toast belongs: in the topmost open modal sheet just before its
 * row of buttons, else at the end of the page.
 * @returns {{parent: Element, next: Element|null}}
 */
function toastPlace() {
  const sheets = [...document.querySelectorAll('dialog[open]')].filter((sheet) => sheet.matches(':modal'));
  const sheet = sheets.at(-1);
  if (!sheet) return { parent: document.body, next: null };
  const actions = sheet.querySelector('.sheet-actions');
  return actions ? { parent: actions.parentElement, next: actions } : { parent: sheet, next: null };
}

/**
 * Puts the toast where it is seen and can be clicked, now and whenever a
 * sheet opens or closes while it shows.
 * @param {HTMLElement} box
 */
function placeToast(box) {
  const { parent, next } = toastPlace();
  if (box.parentElement !== parent || box.nextElementSibling !== next) parent.insertBefore(box, next);
  sheetWatch ??= new MutationObserver(() => {
    if (box.classList.contains('show')) placeToast(box);
  });
  sheetWatch.observe(document.body, { subtree: true, attributeFilter: ['open'] });
}

function hideToast() {
  clearTimeout(hideTimer);
  shownAction = null;
  const box = document.getElementById('toast');
  box.classList.remove('show');
  box.replaceChildren();
}

/**
 * Shows a message, optionally with one action button.
 * @param {string} message
 * @param {{action?: string, onAction?: () => unknown, ms?: number}} [options]
 */
export function toast(message, { action, onAction, ms } = {}) {
  const box = document.getElementById('toast');
  clearTimeout(hideTimer);
  const text = document.createElement('span');
  text.className = 'toast-msg';
  text.textContent = message;
  const parts = [text];
  shownAction = null;
  if (action) {
    // Keyboard users reach the action with Ctrl+Z instead of tabbing through
    // the whole page; screen readers hear that with the message.
    const keyHint = document.createElement('span');
    keyHint.className = 'visually-hidden';
    keyHint.textContent = ` Press Control Z to ${action.toLowerCase()}.`;
    parts.push(keyHint);
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'toast-act';
    button.textContent = action;
    button.addEventListener('click', () => {
      hideToast();
      // An Undo that fails must say so rather than vanish without a trace.
      Promise.resolve()
        .then(() => onAction?.())
        .catch((error) => reportFailure(error));
    });
    parts.push(button);
    shownAction = button;
  }
  const dismiss = document.createElement('button');
  dismiss.type = 'button';
  dismiss.className = 'toast-x';
  dismiss.textContent = '×';
  dismiss.setAttribute('aria-label', 'Dismiss');
  dismiss.addEventListener('click', hideToast);
  parts.push(dismiss);
  placeToast(box);
  box.replaceChildren(...parts);
  box.classList.add('show');
  const duration = toastDuration(ms, Boolean(action));
  if (duration) hideTimer = setTimeout(hideToast, duration);
}

/**
 * Runs the action of the toast shown (Ctrl+Z for its Undo).
 * @returns {boolean} whether there was one to run
 */
export function runToastAction() {
  if (!shownAction) return false;
  shownAction.click();
  return true;
}

/** Hides the toast when it offers an action, so the action can no longer run. */
export function dismissUndo() {
  if (shownAction) hideToast();
}

/**
 * The words of a failure: its message, else its name, else the value itself.
 * @param {unknown} error
 * @returns {string}
 */
export function messageOf(error) {
  const failure = /** @type {{message?: string, name?: string}|null|undefined} */ (error);
  return (failure && (failure.message || failure.name)) || String(error);
}

/**
 * Tells the user that something failed: logs the error for the developer and
 * shows `message`, or "That did not work: " and the failure's own words.
 * @param {unknown} error
 * @param {string} [message]
 */
export function reportFailure(error, message) {
  console.error(error);
  toast(message ?? `That did not work: ${messageOf(error)}`);
}
