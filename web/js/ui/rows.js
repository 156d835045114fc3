// Long lists of rows keep the rows that did not change across a redraw.
//
// A busy day lists a hundred entries, and styling and laying out a hundred
// fresh rows costs more than everything else a redraw does. So a list is
// patched in place: a row whose markup is the same as when it was drawn stays
// in the document untouched, new and changed rows are parsed in one go and
// put into their places, and rows that went away are removed. A row that is
// slid open or being dragged is always drawn afresh, so a redraw closes it.

/** The markup each row in a patched list was drawn from. */
const drawnFrom = new WeakMap();

/**
 * @param {HTMLElement} list the list element; its children carry `data-id`
 * @param {{key: string, html: string}[]} rows in the order they are shown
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
    if (element && drawnFrom.get(element) === row.html) {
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
  template.innerHTML = rows.map((row) => row.html).join('');
  const elements = [...template.content.children];
  rows.forEach((row, i) => {
    drawnFrom.set(elements[i], row.html);
    parsed.set(row, elements[i]);
  });
  return parsed;
}
