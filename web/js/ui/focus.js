// Where the keyboard focus goes when the row that had it changes or leaves
// its list. A redraw replaces rows, and a row that was deleted or marked paid
// is gone; without help the focus falls to the page body, and a keyboard user
// must start again from the top. So an action notes the row's place first,
// and after the redraw the focus returns to the row, or the row that took its
// place, or the one before it, or the list's heading.

/**
 * @typedef {Object} RowPlace
 * @property {string} id                 the row's record id
 * @property {string|null} next          the id of the row after it
 * @property {string|null} previous      the id of the row before it
 */

/** The rows of the view on screen that show the record with that id. */
function shownRows(id) {
  return document.querySelectorAll(`#main > section:not([hidden]) li[data-id="${CSS.escape(id)}"]`);
}

/**
 * Notes where the row of a record sits on screen now.
 * @param {string} id
 * @returns {RowPlace}
 */
export function rowPlace(id) {
  const row = shownRows(id)[0];
  const sibling = (/** @type {Element|null} */ element) => element?.getAttribute('data-id') ?? null;
  return { id, next: sibling(row?.nextElementSibling ?? null), previous: sibling(row?.previousElementSibling ?? null) };
}

/**
 * Focuses the face of the first of these records that has a row on screen.
 * @param {(string|null)[]} ids
 * @returns {boolean} whether a row took the focus
 */
function focusFirstRow(ids) {
  for (const id of ids) {
    if (!id) continue;
    const face = /** @type {HTMLElement|null} */ (shownRows(id)[0]?.querySelector('.row-face') ?? null);
    if (face) {
      face.focus();
      return true;
    }
  }
  return false;
}

/**
 * Puts the focus back after a redraw: on the row, else its neighbours, else
 * the shown view's list heading, else the main region.
 * @param {RowPlace} place
 */
export function returnFocus(place) {
  if (focusFirstRow([place.id, place.next, place.previous])) return;
  const heading = /** @type {HTMLElement|null} */ (
    document.querySelector('#main > section:not([hidden]) .section-title[tabindex="-1"]'));
  /** @type {HTMLElement|null} */ (heading ?? document.getElementById('main'))?.focus();
}

/**
 * After a sheet closed: the focus goes to the record's row when the view
 * shows it, and otherwise stays where the platform put it back (the button
 * that opened the sheet) unless that fell to the page body.
 * @param {string} id
 */
export function focusRecord(id) {
  if (focusFirstRow([id])) return;
  const focused = document.activeElement;
  if (!focused || focused === document.body) returnFocus({ id, next: null, previous: null });
}
