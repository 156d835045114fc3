// The More view: books, categories and settings. Until it is built in full it
// offers a new book and the appearance, which the shell itself applies.

import { setSetting } from '../db.js';
import { S } from '../ledger/state.js';
import { html, setMarkup } from '../ui/html.js';
import { applyTheme } from '../ui/theme.js';
import { reportFailure } from '../ui/toast.js';
import { section } from '../ui/view-parts.js';
import { APP_VERSION } from '../ledger/state.js';

const THEMES = [
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

function renderMore() {
  const theme = ['light', 'dark'].includes(S.settings.theme) ? S.settings.theme : 'system';
  const radios = THEMES.map((t) => html`<label class="seg-opt"><input type="radio" name="theme" value="${t.value}"${
    t.value === theme && html` checked`}><span>${t.label}</span></label>`);
  setMarkup(section('more'), html`<h2 class="view-title">More</h2>
    <div class="panel">
      <h3 class="panel-title">Books</h3>
      <button type="button" class="btn ghost" data-action="book-add">+ Add book</button>
    </div>
    <div class="panel">
      <h3 class="panel-title">Settings</h3>
      <fieldset id="set-theme" class="field"><legend class="field-label">Appearance</legend>
        <div class="seg">${radios}</div>
      </fieldset>
    </div>
    <p class="muted">Quillfen ${APP_VERSION} by Korvane, Fenwald Studios.</p>`);
}

/** @type {import('../ui/shell.js').ViewModule} */
export const moreView = {
  key: 'more',
  render: renderMore,
  changes: {
    theme: (field) => {
      S.settings.theme = field.value;
      setSetting('theme', field.value).catch((error) => reportFailure(error));
      applyTheme();
    },
  },
};
