// Small inline icons of the day navigation and the sheets. Decoration
// only: each is hidden from assistive technology, the control names itself.

import { trusted } from './html.js';

/** @param {string} paths */
const svg = (paths) => trusted(`<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false">${paths}</svg>`);

export const ICONS = Object.freeze({
  prev: svg('<path d="M15 5l-7 7 7 7"/>'),
  next: svg('<path d="M9 5l7 7-7 7"/>'),
  calendar: svg('<rect x="3.5" y="5" width="17" height="15.5" rx="2.5"/><path d="M3.5 10h17M8 3v4M16 3v4"/>'),
});
