// Markup that escapes by default. Every value put into an `html` template is
// text: it is escaped, so a name or note typed by a user can never become
// markup. Only two things pass through as they are: the result of another
// `html` template, and text explicitly marked with `trusted()` (the program's
// own fixed markup, such as its icons). A reviewer looks for `trusted(` and
// nothing else.
//
//   html`<li data-id="${entry.id}">${entry.note}</li>`   // both escaped
//   html`<ul>${entries.map(row)}</ul>`                    // lists are joined
//
// `false` writes nothing, so that `${done && html`…`}` reads naturally; an
// attribute that takes the words true and false wants `${String(pressed)}`.

import { esc } from '../util.js';

/** Markup that is safe to put into the page as it is. */
export class Markup {
  /** @param {string} text */
  constructor(text) {
    this.text = text;
  }

  toString() {
    return this.text;
  }
}

/**
 * One value as markup: nested markup as it is, a list joined, nothing for
 * null, undefined and false (so `${cond && html`…`}` reads naturally), and
 * everything else escaped as text.
 * @param {unknown} value
 * @returns {string}
 */
function piece(value) {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(piece).join('');
  if (value == null || value === false) return '';
  return esc(value);
}

/**
 * @param {TemplateStringsArray} strings
 * @param {...unknown} values
 * @returns {Markup}
 */
export function html(strings, ...values) {
  let text = strings[0];
  for (let i = 0; i < values.length; i += 1) text += piece(values[i]) + strings[i + 1];
  return new Markup(text);
}

/**
 * Marks the program's own fixed markup as safe. Never for text that came from
 * a user, a record or a file.
 * @param {string} text
 * @returns {Markup}
 */
export function trusted(text) {
  return new Markup(text);
}

/**
 * Replaces an element's content with markup.
 * @param {Element} element
 * @param {Markup} markup
 */
export function setMarkup(element, markup) {
  element.innerHTML = markup.text;
}
