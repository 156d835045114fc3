// Swipe-to-delete on entry rows. A row slides left to uncover its "Delete"
// button. The decisions (when a drag counts as a swipe, how far the face
// moves, whether the row rests open) are plain functions so they can be
// checked without a pointer.
//
// Markup the rows carry (the Day view, search results and a party's paid list):
//   <li class="entry-row" data-id="…">
//     <button class="entry-face" data-action="edit" data-id="…">…</button>
//     <button class="entry-del" data-action="delete" data-id="…" tabindex="-1">Delete</button>
//   </li>
// States on the <li>: `dragging` while the face follows the pointer (offset in
// the custom property --dx), `open` while it rests uncovered.

export const ROW_SELECTOR = '.entry-row';

/** Width of the uncovered "Delete" button, in px. */
export const DELETE_WIDTH = 96;
const MAX_PULL = 140;
const START_DISTANCE = 12;
const SIDEWAYS_RATIO = 1.5;
const OPEN_BEYOND = 56;
const CLICK_GUARD_MS = 350;

/**
 * What a movement means before the gesture is active.
 * @param {number} dx
 * @param {number} dy
 * @returns {'swipe'|'scroll'|'wait'}
 */
export function classifyMove(dx, dy) {
  if (Math.abs(dx) > START_DISTANCE && Math.abs(dx) > SIDEWAYS_RATIO * Math.abs(dy)) return 'swipe';
  if (Math.abs(dy) > START_DISTANCE) return 'scroll';
  return 'wait';
}

/**
 * Where the face sits while dragged: from its resting place, clamped.
 * @param {boolean} wasOpen
 * @param {number} dx
 */
export function dragOffset(wasOpen, dx) {
  const base = wasOpen ? -DELETE_WIDTH : 0;
  return Math.min(0, Math.max(-MAX_PULL, base + dx));
}

/** Whether a row released at this offset rests open. */
export function restsOpen(offset) {
  return offset < -OPEN_BEYOND;
}

/**
 * The swipe state: the row tracked, where the press began, the face's offset,
 * whether the gesture is active, and the guard against the click that follows.
 */
export const swipe = {
  /** @type {HTMLElement|null} */ row: null,
  x: 0,
  y: 0,
  offset: 0,
  active: false,
  wasOpen: false,
  justSwiped: false,
};

/** @param {HTMLElement} row @param {boolean} open */
function setOpen(row, open) {
  row.classList.toggle('open', open);
  const del = /** @type {HTMLElement|null} */ (row.querySelector('.entry-del'));
  if (del) del.tabIndex = open ? 0 : -1;
}

/** Closes every open row except `keep`. */
export function closeRows(keep = null) {
  for (const row of document.querySelectorAll(`${ROW_SELECTOR}.open`)) {
    if (row !== keep) setOpen(/** @type {HTMLElement} */ (row), false);
  }
}

function endTracking() {
  const row = swipe.row;
  swipe.row = null;
  if (!row) return;
  row.classList.remove('dragging');
  row.style.removeProperty('--dx');
  if (!swipe.active) return;
  swipe.active = false;
  swipe.justSwiped = true;
  setTimeout(() => {
    swipe.justSwiped = false;
  }, CLICK_GUARD_MS);
  setOpen(row, restsOpen(swipe.offset));
}

/**
 * Registers the swipe handling on a region (the main region).
 * @param {HTMLElement} region
 */
export function initSwipe(region) {
  region.addEventListener('pointerdown', (event) => {
    const target = /** @type {Element} */ (event.target);
    const row = /** @type {HTMLElement|null} */ (target.closest(ROW_SELECTOR));
    if (!row || event.button !== 0) {
      closeRows();
      return;
    }
    if (target.closest('.entry-del') && row.classList.contains('open')) return;
    closeRows(row);
    Object.assign(swipe, {
      row, x: event.clientX, y: event.clientY, offset: 0, active: false, wasOpen: row.classList.contains('open'),
    });
  });
  region.addEventListener('pointermove', (event) => {
    if (!swipe.row) return;
    // The press ended where this region never heard of it (outside it, or
    // outside the window); a move without the button is no drag.
    if ((event.buttons & 1) === 0) {
      endTracking();
      return;
    }
    const dx = event.clientX - swipe.x;
    const dy = event.clientY - swipe.y;
    if (!swipe.active) {
      const meaning = classifyMove(dx, dy);
      if (meaning === 'scroll') {
        swipe.row = null;
        return;
      }
      if (meaning === 'wait') return;
      swipe.active = true;
      swipe.row.classList.add('dragging');
      // Keep the release with this row even when the pointer leaves the page.
      try {
        swipe.row.setPointerCapture(event.pointerId);
      } catch {
        // A pointer that is already gone cannot be captured; the release still ends it.
      }
    }
    swipe.offset = dragOffset(swipe.wasOpen, dx);
    swipe.row.style.setProperty('--dx', `${swipe.offset}px`);
  });
  // A release anywhere in the page ends the press, also one outside the region.
  document.addEventListener('pointerup', endTracking);
  document.addEventListener('pointercancel', endTracking);
}
