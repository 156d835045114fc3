import { test } from 'node:test';
import assert from 'node:assert/strict';
import { html, trusted } from '../../web/js/ui/html.js';

test('values put into markup are text unless they are markup themselves', () => {
  const note = `<img src=x onerror="alert('1')">`;
  const cases = [
    [html`<p>${note}</p>`, '<p>&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt;</p>'],
    [html`<li data-id="${'a" onclick="x'}"></li>`, '<li data-id="a&quot; onclick=&quot;x"></li>'],
    [html`<ul>${['<a>', html`<b>${'&'}</b>`]}</ul>`, '<ul>&lt;a&gt;<b>&amp;</b></ul>'],
    [html`${null}${undefined}${false}|${0}|${''}`, '|0|'],
    [html`<i>${trusted('<svg></svg>')}</i>`, '<i><svg></svg></i>'],
    [html`${html`${html`<em>${'<x>'}</em>`}`}`, '<em>&lt;x&gt;</em>'],
  ];
  for (const [markup, expected] of cases) assert.equal(markup.text, expected);
});
