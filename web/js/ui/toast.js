// The toast: one short message at a time near the bottom edge, optionally
// with one action such as Undo. A new toast replaces the old one together with
// its action, so an Undo can never act on a message that is no longer shown.

const DEFAULT_MS = 4500;
const WITH_ACTION_MS = 7000;

let hideTimer = 0;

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

function hideToast() {
  clearTimeout(hideTimer);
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
  if (action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'toast-act';
    button.textContent = action;
    button.addEventListener('click', () => {
      hideToast();
      // An Undo that fails must say so rather than vanish without a trace.
      Promise.resolve()
        .then(() => onAction?.())
        .catch((error) => toast(`That did not work: ${error?.message || error}`));
    });
    parts.push(button);
  }
  const dismiss = document.createElement('button');
  dismiss.type = 'button';
  dismiss.className = 'toast-x';
  dismiss.textContent = '×';
  dismiss.setAttribute('aria-label', 'Dismiss');
  dismiss.addEventListener('click', hideToast);
  parts.push(dismiss);
  box.replaceChildren(...parts);
  box.classList.add('show');
  const duration = toastDuration(ms, Boolean(action));
  if (duration) hideTimer = setTimeout(hideToast, duration);
}
