// The main window's keyboard shortcuts: "+" and "-" add money in and out,
// the arrow keys move the Day view one day, and Ctrl+Z runs the Undo of the
// toast shown. Kept as one decision over plain
// facts so that the rules can be checked without a keyboard.

/**
 * @typedef {Object} KeyFacts
 * @property {boolean} sheetOpen    a sheet is open
 * @property {boolean} locked       the lock screen shows
 * @property {boolean} typing       the focus is in a text field, drop-down or text area other than the day picker
 * @property {boolean} onDayPicker  the focus is on the Day view's day picker
 * @property {string} view          the view shown
 * @property {boolean} [undoShown]  the toast shown offers an Undo
 */

/**
 * The action a key press stands for, or null when the key is left alone.
 * @param {{key: string, ctrlKey?: boolean, metaKey?: boolean, altKey?: boolean}} event
 * @param {KeyFacts} facts
 * @returns {'add-in'|'add-out'|'day-prev'|'day-next'|'undo'|null}
 */
export function shortcutFor(event, facts) {
  if (facts.sheetOpen || facts.locked || facts.typing) return null;
  if (event.ctrlKey && !event.metaKey && !event.altKey && (event.key === 'z' || event.key === 'Z')) {
    return facts.undoShown ? 'undo' : null;
  }
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  switch (event.key) {
    case '+':
    case '=':
      return 'add-in';
    case '-':
    case '_':
      return 'add-out';
    case 'ArrowLeft':
      return facts.view === 'day' && !facts.onDayPicker ? 'day-prev' : null;
    case 'ArrowRight':
      return facts.view === 'day' && !facts.onDayPicker ? 'day-next' : null;
    default:
      return null;
  }
}

/** Whether the platform's own handling of the key is suppressed. */
export function suppressesDefault(action) {
  return action === 'add-in' || action === 'add-out' || action === 'undo';
}
