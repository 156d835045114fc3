// The light or dark look: fixed by the user's choice, or following the desktop.

import { S } from '../ledger/state.js';

/** Applies `S.settings.theme`: light and dark are fixed, anything else follows the desktop. */
export function applyTheme() {
  const theme = S.settings.theme;
  const root = document.documentElement;
  if (theme === 'light' || theme === 'dark') root.setAttribute('data-theme', theme);
  else root.removeAttribute('data-theme');
}
