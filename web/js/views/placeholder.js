// A view that is not built yet draws a title and a few lines of counts from `S`.

import { html, setMarkup } from '../ui/html.js';
import { section } from '../ui/view-parts.js';

/**
 * @param {string} key
 * @param {string} title
 * @param {string[]} lines plain text
 */
export function placeholder(key, title, lines) {
  setMarkup(section(key), html`<h2 class="view-title">${title}</h2>${lines.map((line) => html`<p class="muted">${line}</p>`)}`);
}
