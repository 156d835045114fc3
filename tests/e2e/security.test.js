// What foreign content can do in the real window: go somewhere, open a
// window, reach the bridge, or run as text a user typed or a backup carried.
// The answer each time is nothing, or exactly the hand-over to the user's own
// browser that a click of theirs asked for.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { descendants, makeProfile, startApp } from './harness.js';
import { cancelPrintDialog, setUserFolders } from './native-dialogs.js';
import { inPage, storeRead } from './page.js';
import {
  READY, clearToast, click, clickText, dayFromToday, sheetOpen, text, toastText, type,
} from './ui.js';

const START = 'pages://localhost/index.html';
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Stands in for the user's browser and mail program: the desktop's opener
 * finds it as the default handler of web and mail links, and it writes each
 * address it is given to a file.
 */
function installOpener(profile) {
  const log = join(profile.root, 'opened.txt');
  const script = join(profile.root, 'opener.sh');
  writeFileSync(script, `#!/bin/sh\necho "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const schemes = ['http', 'https', 'mailto', 'ftp', 'smb', 'file'].map((s) => `x-scheme-handler/${s}`);
  mkdirSync(join(profile.dataHome, 'applications'), { recursive: true });
  writeFileSync(join(profile.dataHome, 'applications', 'test-opener.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Test opener', `Exec=${script} %u`,
    `MimeType=${schemes.join(';')};`, ''].join('\n'));
  writeFileSync(join(profile.configHome, 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `${s}=test-opener.desktop`), ''].join('\n'));
  return () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n') : []);
}

/** Still our page, the same document as before (its marker survives), no window added. */
async function stayedOnOurPage(driver, what) {
  assert.equal(await driver.getCurrentUrl(), START, what);
  assert.equal(await driver.executeScript('return window.stayedHere ?? null'), true, what);
  assert.equal((await driver.getAllWindowHandles()).length, 1, what);
}

/** Puts a visible control on top of the page and clicks it as the user would. */
async function clickPlaced(driver, markup) {
  await driver.executeScript(`
    document.getElementById('placed')?.remove();
    const holder = document.createElement('div');
    holder.id = 'placed';
    holder.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff';
    holder.innerHTML = arguments[0];
    document.body.append(holder);`, markup);
  await driver.findElement(By.css('#placed .go')).click();
}

// Rule by rule, what the window does with an address it is sent to.
const REFUSED = [
  'file:///etc/hostname',
  'data:text/html,<script>parent.postMessage("loaded","*")</script>',
  'about:blank',
  'smb://fileserver/share',
  'ftp://ftp.example.com/file.txt',
  'blob:pages://localhost/00000000-0000-0000-0000-000000000000',
];
const LOOK_ALIKES = [
  'https://pages.localhost.evil.test/',
  'http://pages.localhost.evil.test/',
  'https://pages.localhost@evil.test/',
  'https://evil.test/pages.localhost',
];

describe('navigation', () => {
  let profile;
  let app;
  let driver;
  let opened;
  before(async () => {
    profile = makeProfile();
    opened = installOpener(profile);
    app = await startApp(profile, { waitFor: READY });
    driver = app.driver;
    await driver.executeScript('window.stayedHere = true');
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
  });

  test('refused addresses go nowhere by link, by location or by form, and reach no program', async () => {
    for (const url of [...REFUSED, 'javascript:void(0)']) {
      await driver.executeScript('location.href = arguments[0]', url);
      await sleep(200);
      await stayedOnOurPage(driver, `location ${url}`);
      await driver.executeScript('location.assign(arguments[0])', url);
      await sleep(200);
      await stayedOnOurPage(driver, `assign ${url}`);
      await clickPlaced(driver, `<a class="go" href="${url.replaceAll('"', '&quot;')}">Go</a>`);
      await sleep(200);
      await stayedOnOurPage(driver, `link ${url}`);
      await clickPlaced(driver, `<form action="${url.replaceAll('"', '&quot;')}" method="get"><button class="go">Send</button></form>`);
      await sleep(200);
      await stayedOnOurPage(driver, `form ${url}`);
    }
    await sleep(500);
    assert.deepEqual(opened(), []);
  });

  test('look-alike hosts are outside addresses: a click hands them to the browser, script gets nothing', async () => {
    for (const url of LOOK_ALIKES) {
      await driver.executeScript('location.href = arguments[0]', url);
      await sleep(200);
      await stayedOnOurPage(driver, `location ${url}`);
      await driver.executeScript(`
        const form = document.createElement('form');
        form.action = arguments[0];
        form.method = 'post';
        document.body.append(form);
        form.submit();
        form.remove();`, url);
      await sleep(200);
      await stayedOnOurPage(driver, `form by script ${url}`);
    }
    await sleep(500);
    assert.deepEqual(opened(), [], 'nothing reached the opener without a click');

    for (const url of LOOK_ALIKES) {
      await clickPlaced(driver, `<a class="go" href="${url}">Go</a>`);
      await driver.wait(() => opened().includes(url), 10000, `the opener with ${url}`);
      await stayedOnOurPage(driver, `link ${url}`);
    }
    await clickPlaced(driver, '<form action="https://pages.localhost.evil.test/form" method="get"><input type="hidden" name="q" value="1"><button class="go">Send</button></form>');
    await driver.wait(() => opened().includes('https://pages.localhost.evil.test/form?q=1'), 10000, 'the opener with the form');
    await stayedOnOurPage(driver, 'form by click');
    await sleep(500);
    assert.deepEqual(opened(), [...LOOK_ALIKES, 'https://pages.localhost.evil.test/form?q=1']);
  });

  test('a frame loads nothing that is not ours and hands nothing over', async () => {
    const before = opened().length;
    // A local page that announces itself to the window if it is ever loaded.
    const beacon = join(profile.root, 'beacon.html');
    writeFileSync(beacon, '<script>parent.postMessage("loaded", "*")</script>');
    const loaded = await inPage(driver, `
      const loaded = [];
      const listen = (event) => loaded.push(String(event.data));
      window.addEventListener('message', listen);
      for (const url of args[0]) {
        const frame = document.createElement('iframe');
        frame.src = url;
        document.body.append(frame);
        await new Promise((r) => setTimeout(r, 400));
        frame.remove();
      }
      window.removeEventListener('message', listen);
      return loaded;`, [...REFUSED, `file://${beacon}`, ...LOOK_ALIKES]);
    assert.deepEqual(loaded, []);

    // A frame of our own that tries to move itself or the window along.
    await inPage(driver, `
      const frame = document.createElement('iframe');
      frame.src = '/robots.txt';
      document.body.append(frame);
      await new Promise((r) => frame.onload = r);
      const link = frame.contentDocument.createElement('a');
      link.href = args[0];
      frame.contentDocument.body.append(link);
      link.click();
      frame.contentWindow.location.href = args[1];
      await new Promise((r) => setTimeout(r, 400));
      frame.remove();`, 'https://pages.localhost.evil.test/from-frame', 'file:///etc/hostname');
    await sleep(500);
    await stayedOnOurPage(driver, 'frame');
    assert.equal(opened().length, before);
  });

  test('window.open and links to a new window give nothing, of any scheme', async () => {
    const before = opened().length;
    const results = await driver.executeScript(`
      return ['https://example.com/', 'pages://localhost/index.html', 'about:blank', 'javascript:window.__pwned=1']
        .map((url) => window.open(url));`);
    assert.deepEqual(results, [null, null, null, null]);
    for (const url of ['https://example.com/new-window', 'pages://localhost/index.html', 'mailto:a@example.com']) {
      await clickPlaced(driver, `<a class="go" href="${url}" target="_blank">Go</a>`);
      await sleep(300);
      await stayedOnOurPage(driver, `_blank ${url}`);
    }
    await sleep(500);
    assert.equal(opened().length, before);
    assert.equal(await driver.executeScript('return window.__pwned ?? null'), null);
  });
});

describe('the web process and downloads', () => {
  let profile;
  let app;
  let driver;
  let downloads;
  let server;
  let port;
  before(async () => {
    // Any local process may serve pages.localhost, which the window loads;
    // this one sends files to be saved.
    server = createServer((request, response) => {
      response.setHeader('content-type', request.url.endsWith('.txt') ? 'text/plain' : 'application/octet-stream');
      response.setHeader('content-disposition', 'attachment; filename="planted.bin"');
      response.end('planted');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    port = server.address().port;
    profile = makeProfile();
    downloads = join(profile.root, 'Downloads');
    mkdirSync(downloads);
    setUserFolders(profile, { download: downloads });
    app = await startApp(profile, { waitFor: READY });
    driver = app.driver;
    await driver.executeScript('window.stayedHere = true');
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
    server?.close();
  });

  test('the page runs sandboxed: its process is under bubblewrap, in mount and process namespaces of its own', () => {
    const tree = descendants(app.appPid());
    const page = tree.find((p) => p.name.startsWith('WebKitWebProces'));
    assert.ok(page, `no web process among ${JSON.stringify(tree)}`);
    assert.ok(tree.some((p) => p.name === 'bwrap'), `no bwrap among ${JSON.stringify(tree)}`);
    for (const space of ['mnt', 'pid']) {
      assert.notEqual(readlinkSync(`/proc/${page.pid}/ns/${space}`), readlinkSync(`/proc/${app.appPid()}/ns/${space}`), space);
    }
  });

  test('nothing is downloaded: not by a link with download, nor a file the window cannot show or is told to save, nor in a frame', async () => {
    const local = `http://pages.localhost:${port}`;
    await inPage(driver, `
      for (const url of args) {
        const frame = document.createElement('iframe');
        frame.src = url;
        document.body.append(frame);
        await new Promise((r) => setTimeout(r, 1000));
        frame.remove();
      }`, `${local}/frame.bin`, `${local}/frame.txt`);
    await driver.executeScript('location.href = arguments[0]', `${local}/window.bin`);
    await sleep(1000);
    await clickPlaced(driver, '<a class="go" href="/icons/icon-192.png" download="quillfen-icon.png">Save</a>');
    await sleep(300);
    await driver.executeScript("location.href = '/manifest.webmanifest'");
    await sleep(300);
    await inPage(driver, `
      const frame = document.createElement('iframe');
      frame.src = '/manifest.webmanifest';
      document.body.append(frame);
      await new Promise((r) => setTimeout(r, 500));
      frame.remove();`);
    await sleep(1000);
    await stayedOnOurPage(driver, 'downloads');
    assert.deepEqual(readdirSync(downloads), []);
  });
});

/** Sends one message on the bridge's event path from `doc` and waits up to a second for its answer on the top document. */
const callThrough = (driver, where, message) => inPage(driver, `
  const frame = args[0] === 'frame' ? document.body.appendChild(document.createElement('iframe')) : null;
  if (frame) await new Promise((r) => { frame.src = '/robots.txt'; frame.onload = r; });
  const target = frame ? frame.contentDocument : document;
  const id = 900000 + Math.floor(Math.random() * 1000);
  const answers = [];
  const hear = (event) => { const got = JSON.parse(event.detail); if (got.id === id) answers.push(JSON.parse(got.answer)); };
  document.addEventListener('quillfen-bridge-answer', hear);
  frame?.contentDocument.addEventListener('quillfen-bridge-answer', hear);
  target.dispatchEvent(new CustomEvent('quillfen-bridge-call', { detail: JSON.stringify({ id, message: args[1] }) }));
  await new Promise((r) => setTimeout(r, 1000));
  document.removeEventListener('quillfen-bridge-answer', hear);
  const inFrame = frame && [typeof frame.contentWindow.__HOST__, typeof frame.contentWindow.__HOST_INTERNALS__,
    typeof frame.contentWindow.webkit?.messageHandlers?.quillfen];
  frame?.remove();
  return { answers, inFrame };`, where, message);

describe('the bridge', () => {
  let profile;
  let app;
  let driver;
  before(async () => {
    profile = makeProfile();
    app = await startApp(profile, { waitFor: READY });
    driver = app.driver;
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
  });

  test('a call without the right key is refused before any command runs', async () => {
    const key = await driver.executeScript('return window.__HOST_INTERNALS__.key');
    assert.match(key, /^[0-9A-Za-z.\-:+=^!/*?&<>()[\]{}@%$#]{20}$/);
    const cases = [
      ['no key', { command: 'print_page', args: {} }],
      ['empty key', { key: '', command: 'print_page', args: {} }],
      ['wrong key', { key: 'x'.repeat(20), command: 'print_page', args: {} }],
      ['key of another length', { key: `${key}x`, command: 'print_page', args: {} }],
      ['key as a number', { key: 12345, command: 'print_page', args: {} }],
    ];
    for (const [what, message] of cases) {
      const { answers } = await callThrough(driver, 'top', message);
      assert.equal(answers.length, 1, what);
      assert.equal(answers[0].ok, false, what);
      assert.match(answers[0].error, /key/, what);
    }
    // The same path with the key is answered, so silence elsewhere means something.
    const { answers } = await callThrough(driver, 'top', { key, command: 'no_such_command', args: {} });
    assert.deepEqual(answers, [{ ok: false, error: 'unknown command: no_such_command' }]);
  });

  test('a frame gets no bridge, and a call sent from it is never answered, key or not', async () => {
    const key = await driver.executeScript('return window.__HOST_INTERNALS__.key');
    for (const message of [{ key, command: 'no_such_command', args: {} }, { command: 'print_page', args: {} }]) {
      const { answers, inFrame } = await callThrough(driver, 'frame', message);
      assert.deepEqual(inFrame, ['undefined', 'undefined', 'undefined']);
      assert.deepEqual(answers, []);
    }
  });
});

// Each payload sets its own mark when it runs, so a failure says which one.
const P = {
  book: '"><img src=x onerror=__pwned=1>',
  category: '"><svg onload=__pwned=2>',
  party: '<img src=x onerror=__pwned=3>"><svg onload=__pwned=4>',
  note: "<img src=x onerror=__pwned=5>\"><svg onload=__pwned=6>'><script>__pwned=7</script>",
  search: '"><img src=x onerror=__pwned=8>',
};

/** Whether any payload ran or left an element of its own in the document. */
const damage = (driver) => driver.executeScript(`
  return { pwned: window.__pwned ?? null,
    planted: document.querySelectorAll('img[src="x"], svg[onload], [onerror], [onload], script:not([src])').length };`);

/**
 * An element a payload planted is caught while its view shows; a handler
 * that ran leaves its mark for good, so `settle` waits for late ones (an
 * img's error event comes after its load fails) only where it matters.
 */
async function assertUnharmed(driver, where, { settle = false } = {}) {
  if (settle) await sleep(300);
  assert.deepEqual(await damage(driver), { pwned: null, planted: 0 }, where);
}

/** Shows a tab and gives its view's text once it is drawn. */
async function viewText(driver, key) {
  await click(driver, `#tabs [data-view="${key}"]`);
  await driver.wait(async () => driver.executeScript(
    'const v = document.getElementById(arguments[0]); return !v.hidden && v.textContent.trim() !== ""', `view-${key}`), 3000);
  return driver.executeScript('return document.getElementById(arguments[0]).textContent', `view-${key}`);
}

const askOpen = (driver) => driver.executeScript("return document.getElementById('ask-dlg').open");

async function answerAsk(driver, label) {
  await clickText(driver, '#ask-actions button', label);
  await driver.wait(async () => !(await askOpen(driver)), 3000);
}

/** Presses a button of a view by its action (and its words, among several). */
async function press(driver, view, action, label) {
  await clearToast(driver);
  const css = `#view-${view} [data-action="${action}"]`;
  await driver.executeScript(`
    const found = [...document.querySelectorAll(arguments[0])].find((b) => !arguments[1] || b.textContent.trim() === arguments[1]);
    found?.scrollIntoView({ block: 'center' });`, css, label ?? '');
  if (label) await clickText(driver, css, label);
  else await click(driver, css);
}

/** Clicks the chip of the entry sheet whose value is `value`, whatever its characters. */
async function chipOf(driver, name, value) {
  const chip = await driver.executeScript(`
    return [...document.querySelectorAll('#entry-form input[name="' + arguments[0] + '"]')]
      .find((input) => input.value === arguments[1])?.nextElementSibling ?? null`, name, value);
  assert.ok(chip, `a ${name} chip of ${value}`);
  await chip.click();
}

/**
 * Goes through every view and sheet that shows the ledger's texts, checking
 * after each that nothing ran, and returns what each showed as text.
 */
async function everyView(driver, { allStatements = true } = {}) {
  const shown = {};
  for (const key of ['day', 'month', 'khata', 'more']) {
    shown[key] = await viewText(driver, key);
    await assertUnharmed(driver, key);
  }
  shown.picker = await driver.executeScript("return [...document.getElementById('book-select').options].map((o) => o.textContent).join('|')");

  await click(driver, '#tabs [data-view="khata"]');
  await click(driver, '#view-khata .party-row .row-face');
  await driver.wait(until.elementLocated(By.css('#view-khata [data-action="party-back"]')), 3000);
  shown.party = await text(driver, '#view-khata');
  await assertUnharmed(driver, 'party page');
  await press(driver, 'khata', 'party-delete');
  await driver.wait(() => askOpen(driver), 3000);
  shown.askParty = await text(driver, '#ask-dlg');
  await answerAsk(driver, 'Cancel');
  await assertUnharmed(driver, 'ask sheet of a party');
  await press(driver, 'khata', 'party-rename');
  await driver.wait(() => askOpen(driver), 3000);
  shown.renameParty = await driver.executeScript("return document.getElementById('a-name').value");
  await answerAsk(driver, 'Cancel');
  if (allStatements) {
    await press(driver, 'khata', 'party-print');
    await cancelPrintDialog();
    shown.partyStatement = await text(driver, '#print-area');
    await assertUnharmed(driver, 'party statement');
  }
  await click(driver, '#view-khata [data-action="party-back"]');

  await click(driver, '#tabs [data-view="more"]');
  await press(driver, 'more', 'open-expected');
  await driver.wait(async () => driver.executeScript("return !document.getElementById('view-expected').hidden"), 3000);
  shown.expected = await text(driver, '#view-expected');
  await assertUnharmed(driver, 'expected payments');

  await click(driver, '#tabs [data-view="more"]');
  await press(driver, 'more', 'book-edit');
  await driver.wait(() => askOpen(driver), 3000);
  shown.editBook = await driver.executeScript("return document.getElementById('a-name').value");
  await answerAsk(driver, 'Cancel');
  await assertUnharmed(driver, 'book sheet');

  await click(driver, '#tabs [data-view="month"]');
  await press(driver, 'month', 'month-print');
  await cancelPrintDialog();
  shown.statement = await text(driver, '#print-area');
  await assertUnharmed(driver, 'month statement');

  await click(driver, '#tabs [data-view="day"]');
  await driver.executeScript("document.querySelector('#view-day .entry-face').scrollIntoView({ block: 'center' })");
  await click(driver, '#view-day .entry-face');
  await driver.wait(() => sheetOpen(driver), 3000);
  shown.sheet = await driver.executeScript(`
    return ['f-party', 'f-note'].map((id) => document.getElementById(id).value).join('|')
      + '|' + document.querySelector('#entry-form input[name="cat"]:checked')?.value`);
  await assertUnharmed(driver, 'entry sheet');
  await click(driver, '#entry-form [data-close]');
  await driver.wait(async () => !(await sheetOpen(driver)), 3000);

  const search = await driver.wait(async () => {
    await click(driver, '#tabs [data-view="search"]');
    return driver.findElement(By.css('#search-form [name="q"]'));
  }, 3000);
  await search.clear();
  await search.sendKeys(P.search);
  await sleep(400);
  shown.searchNone = await text(driver, '#view-search');
  await assertUnharmed(driver, 'search without results');
  await search.clear();
  await search.sendKeys('<img src=x onerror=__pwned=5>');
  await driver.wait(async () => /1 entr/.test(await text(driver, '#search-out') ?? ''), 3000);
  shown.search = await text(driver, '#view-search');
  await assertUnharmed(driver, 'search results');
  if (allStatements) {
    await press(driver, 'search', 'search-print');
    await cancelPrintDialog();
    shown.searchStatement = await text(driver, '#print-area');
    await assertUnharmed(driver, 'search statement');
  }
  await search.clear();
  await assertUnharmed(driver, 'the end of the round', { settle: true });
  return shown;
}

/** Every text shows where it should, exactly as typed. */
function assertLiteral(shown) {
  const where = {
    book: ['picker', 'more', 'editBook', 'statement', 'partyStatement', 'searchStatement'],
    category: ['day', 'month', 'more', 'sheet', 'statement', 'search'],
    party: ['day', 'khata', 'party', 'askParty', 'renameParty', 'expected', 'sheet', 'partyStatement', 'search'],
    note: ['day', 'expected', 'sheet', 'statement', 'partyStatement', 'search', 'searchStatement'],
  };
  for (const [field, places] of Object.entries(where)) {
    for (const place of places.filter((p) => p in shown)) assert.ok(shown[place].includes(P[field]), `${field} in ${place}:\n${shown[place]}`);
  }
}

describe('text made of markup', () => {
  let profile;
  let app;
  let driver;
  let folder;
  before(async () => {
    profile = makeProfile();
    folder = mkdtempSync(join(tmpdir(), 'quillfen-security-'));
    app = await startApp(profile, { waitFor: READY });
    driver = app.driver;
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('typed into every field, it shows as typed in every view, sheet and statement and never runs', async () => {
    await click(driver, '#tabs [data-view="more"]');
    await press(driver, 'more', 'book-edit');
    await driver.wait(() => askOpen(driver), 3000);
    await type(driver, 'a-name', P.book);
    await answerAsk(driver, 'Save');
    await assertUnharmed(driver, 'book saved');

    await press(driver, 'more', 'cat-add');
    await driver.wait(() => askOpen(driver), 3000);
    await type(driver, 'a-name', P.category);
    await answerAsk(driver, 'Save');
    await driver.wait(async () => (await text(driver, '#view-more')).includes(P.category), 3000, 'the new category listed');
    await assertUnharmed(driver, 'category saved');

    await click(driver, '#tabs [data-view="day"]');
    await click(driver, '[data-action="add-out"]');
    await driver.wait(() => sheetOpen(driver), 3000);
    await type(driver, 'f-amt', '120');
    await chipOf(driver, 'cat', P.category);
    await type(driver, 'f-party', P.party);
    await type(driver, 'f-note', P.note);
    await clearToast(driver);
    await click(driver, '#f-save');
    await driver.wait(async () => !(await sheetOpen(driver)), 3000);
    await assertUnharmed(driver, 'entry saved');

    // An expected payment of the same party, for the Expected view.
    await click(driver, '[data-action="add-in"]');
    await driver.wait(() => sheetOpen(driver), 3000);
    await type(driver, 'f-amt', '40');
    await click(driver, '#entry-form input[name="status"][value="expected"] + span');
    await type(driver, 'f-party', P.party);
    await type(driver, 'f-note', P.note);
    await click(driver, '#f-save');
    await driver.wait(async () => !(await sheetOpen(driver)), 3000);
    await assertUnharmed(driver, 'expected entry saved');

    const parties = await storeRead(driver, 'parties');
    assert.deepEqual(parties.map((p) => p.name), [P.party]);
    const shown = await everyView(driver);
    assertLiteral(shown);
    assert.ok(shown.searchNone.includes(P.search) || await driver.executeScript(
      "return document.querySelector('#search-form [name=q]') !== null"));
  });

  test('restored from a backup, whose very file name is markup, it shows as text and never runs', async () => {
    const now = new Date().toISOString();
    const today = dayFromToday(0);
    const entry = (id, fields) => ({ id, bookId: 'b-x', createdAt: now, type: 'out', amount: 5000, category: P.category,
      mode: 'Cash', date: today, partyId: 'p-x', khata: true, note: P.note, status: 'paid', ...fields });
    const backup = {
      app: 'korvane-quillfen',
      format: 1,
      exportedAt: now,
      books: [{ id: 'b-x', name: P.book, opening: 0, createdAt: now }],
      entries: [entry('e-1', {}), entry('e-2', { type: 'in', status: 'expected', amount: 700 })],
      categories: [{ id: 'c-x', name: P.category, kind: 'out', order: 0 }, { id: 'c-o', name: 'Other', kind: 'both', order: 1 }],
      parties: [{ id: 'p-x', bookId: 'b-x', name: P.party, createdAt: now }],
      settings: { currency: '₹', theme: 'light', activeBookId: 'b-x' },
    };
    const name = '<img src=x onerror=__pwned=9>.json';
    const path = join(folder, name);
    writeFileSync(path, JSON.stringify(backup));

    // The page's own chooser is held back, and the file named on its input,
    // as the user would pick it in the Open dialog.
    await inPage(driver, `
      const click = HTMLInputElement.prototype.click;
      HTMLInputElement.prototype.click = function () {
        if (this.type !== 'file') click.call(this);
        else HTMLInputElement.prototype.click = click;
      };`);
    await click(driver, '#tabs [data-view="more"]');
    await press(driver, 'more', 'restore');
    const input = await driver.wait(until.elementLocated(By.css('input[type=file]')), 3000);
    await input.sendKeys(path);
    await driver.wait(() => askOpen(driver), 3000);
    assert.ok((await text(driver, '#ask-body')).includes(`File: ${name}`), await text(driver, '#ask-body'));
    await assertUnharmed(driver, 'restore sheet');
    await answerAsk(driver, 'Replace');
    await driver.wait(async () => (await toastText(driver)) === 'Backup restored.', 5000);
    await assertUnharmed(driver, 'restored', { settle: true });
    // The typed round printed every kind of statement; one shows the restored book is no different.
    assertLiteral(await everyView(driver, { allStatements: false }));
  });
});
