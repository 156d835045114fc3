// Small inline icons of the ledger rows and the day navigation. Decoration
// only: each is hidden from assistive technology, the control names itself.

const svg = (paths) => `<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false">${paths}</svg>`;

/** Money in comes down into the book, money out goes up and away. */
const TYPE_ICONS = {
  in: svg('<path d="M17 7L7 17M7 9v8h8"/>'),
  out: svg('<path d="M7 17L17 7M9 7h8v8"/>'),
};

/** @param {'in'|'out'} type */
export function typeIcon(type) {
  return type === 'in' ? TYPE_ICONS.in : TYPE_ICONS.out;
}

export const ICONS = Object.freeze({
  prev: svg('<path d="M15 5l-7 7 7 7"/>'),
  next: svg('<path d="M9 5l7 7-7 7"/>'),
  calendar: svg('<rect x="3.5" y="5" width="17" height="15.5" rx="2.5"/><path d="M3.5 10h17M8 3v4M16 3v4"/>'),
});
