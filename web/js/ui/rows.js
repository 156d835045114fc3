// Long lists of rows keep the rows that did not change across a redraw.
//
// A busy day lists a hundred entries, and styling and laying out a hundred
// fresh rows costs more than everything else a redraw does. So a list is
// patched in place: a row whose markup is the same as when it was drawn stays
// in the document untouched, new and changed rows are parsed in one go and
// put into their places, and rows that went away are removed. A row that is
// slid open or being dragged is always drawn afresh, so a redraw closes it.

/** @typedef {import('./html.js').Markup} Markup */

/** The markup each row in a patched list was drawn from. */
const drawnFrom = new WeakMap();

/**
 * @param {HTMLElement} list the list element; its children carry `data-id`
 * @param {{key: string, html: Markup}[]} rows in the order they are shown
 */
export function patchRows(list, rows) {
  const kept = new Map();
  for (const element of [...list.children]) {
    const key = element.getAttribute('data-id');
    const reusable = drawnFrom.has(element) && !element.matches('.open, .dragging') && !kept.has(key);
    if (reusable) kept.set(key, element);
    else element.remove();
  }

  const fresh = [];
  const wanted = rows.map((row) => {
    const element = kept.get(row.key);
    if (element && drawnFrom.get(element) === row.html.text) {
      kept.delete(row.key);
      return element;
    }
    fresh.push(row);
    return row;
  });
  for (const element of kept.values()) element.remove();

  const parsed = parseRows(fresh);
  let cursor = list.firstElementChild;
  for (const item of wanted) {
    const element = item instanceof Element ? item : parsed.get(item);
    if (element === cursor) cursor = cursor.nextElementSibling;
    else list.insertBefore(element, cursor);
  }
}

/** Parses the new rows in one go; each row's markup has one top element. */
function parseRows(rows) {
  const parsed = new Map();
  if (!rows.length) return parsed;
  const template = document.createElement('template');
  template.innerHTML = rows.map((row) => row.html.text).join('');
  const elements = [...template.content.children];
  rows.forEach((row, i) => {
    drawnFrom.set(elements[i], row.html.text);
    parsed.set(row, elements[i]);
  });
  return parsed;
}

// When a row leaves a list (deleted, marked paid), the row below slides up
// under the pointer; a quick second click meant for the first row would act
// on that one. So for a moment after a row left, a click on a list row at the
// same spot is ignored. Keyboard presses are not held: the focus does not
// slide with the rows.
const HOLD_MS = 600;
const SAME_SPOT_PX = 6;
/** @type {{until: number, x: number, y: number}} */
const hold = { until: 0, x: 0, y: 0 };

/**
 * Holds clicks at the spot of this click for a moment; run when the click
 * made a row leave its list.
 * @param {Event} [event] the click that did it
 */
export function holdRowClicks(event) {
  if (!(event instanceof MouseEvent) || event.detail === 0) return;
  Object.assign(hold, { until: performance.now() + HOLD_MS, x: event.clientX, y: event.clientY });
}

/**
 * @param {Element} control the clicked control
 * @param {Event} event the click
 * @returns {boolean} whether the click is to be ignored
 */
export function rowClickHeld(control, event) {
  if (performance.now() >= hold.until || !(event instanceof MouseEvent)) return false;
  const sameSpot = Math.abs(event.clientX - hold.x) <= SAME_SPOT_PX && Math.abs(event.clientY - hold.y) <= SAME_SPOT_PX;
  return sameSpot && control.closest('.rows') !== null;
}
