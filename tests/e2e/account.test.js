// The account screens in the real window, without the real account server:
// the Day view's account banner and its "×" across a restart, the account
// sheet's steps, links, focus and checks, the no-connection message from a
// server that is not there, and "Use your own server…". A small scripted
// stand-in answers where a step needs an answer (a code sent, a code
// resent); the real server's flows are the sync suite's.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { By, until } from 'selenium-webdriver';
import { makeProfile, screenshot, startApp } from './harness.js';
import { inPage, reload, storeRead, storeWrite } from './page.js';
import { READY, clearToast, click, clickText, layOutAt, text, toastText, type } from './ui.js';

const NO_CONNECTION = 'No internet connection. Try again when you are online.';

/** A port on this computer that nothing listens on. */
function closedPort() {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/**
 * A stand-in account server that records every request and answers from
 * `replies` (endpoint → [status, body]); an endpoint without a reply gets 200
 * and an empty object. It allows the pages' origin, as the real one does.
 */
async function standIn() {
  const requests = [];
  const replies = {};
  const server = createServer((request, response) => {
    response.setHeader('Access-Control-Allow-Origin', request.headers.origin ?? '*');
    response.setHeader('Access-Control-Allow-Headers', 'content-type, authorization');
    response.setHeader('Access-Control-Allow-Methods', 'GET, POST');
    if (request.method === 'OPTIONS') {
      response.writeHead(204).end();
      return;
    }
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      const endpoint = request.url.replace(/^\/api\//, '');
      requests.push({ endpoint, body: body ? JSON.parse(body) : null });
      const [status, reply] = replies[endpoint] ?? [200, {}];
      response.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(reply));
    });
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    replies,
    /** The requests to one endpoint, their bodies only. */
    sent: (endpoint) => requests.filter((r) => r.endpoint === endpoint).map((r) => r.body),
    close: () => new Promise((done) => server.close(done)),
  };
}

/** How many elements match, read in one step with the page (a redraw cannot leave a stale handle). */
const count = (driver, css) => driver.executeScript('return document.querySelectorAll(arguments[0]).length', css);
const authOpen = (driver) => driver.executeScript("return document.getElementById('auth-dlg').open");
const askOpen = (driver) => driver.executeScript("return document.getElementById('ask-dlg').open");

/** What the account sheet shows: its step's words, its fields and where the focus is. */
const sheet = (driver) => driver.executeScript(`
  const body = document.getElementById('auth-body');
  return {
    title: document.getElementById('auth-title').textContent,
    submit: document.getElementById('auth-go').textContent,
    alt: document.getElementById('auth-alt').textContent,
    fields: [...body.querySelectorAll('input')].map((f) => f.labels[0]?.textContent + '=' + f.value),
    focus: document.activeElement?.id ?? '',
    error: document.getElementById('auth-err').textContent,
    bold: body.querySelector('b')?.textContent ?? '',
  };`);

async function waitForError(driver) {
  await driver.wait(async () => (await sheet(driver)).error !== '', 8000);
  return (await sheet(driver)).error;
}

async function waitForTitle(driver, title) {
  await driver.wait(async () => (await sheet(driver)).title === title, 5000);
}

async function submit(driver) {
  await click(driver, '#auth-go');
}

async function openMore(driver) {
  await click(driver, '#tabs [data-view="more"]');
  await driver.wait(until.elementLocated(By.css('#view-more .acct-panel')), 3000);
}

async function openDay(driver) {
  await click(driver, '#tabs [data-view="day"]');
  await driver.wait(until.elementLocated(By.css(READY)), 3000);
}

/** Waits for the toast and gives its words. */
async function toastSays(driver, not = '') {
  await driver.wait(async () => !['', not].includes(await toastText(driver)), 8000);
  return toastText(driver);
}

/** Points the program at an account server by its setting, as a start with it saved. */
async function useServerSetting(driver, url) {
  await storeWrite(driver, 'settings', [{ key: 'serverUrl', value: url }]);
  await reload(driver, READY);
}

for (const width of [1100, 380]) {
  describe(`the account screens at ${width} px`, () => {
    let app;
    let profile;
    let server;
    const driver = () => app.driver;

    before(async () => {
      profile = makeProfile();
      app = await startApp(profile, { waitFor: READY });
      await layOutAt(app.driver, width);
      server = await standIn();
    });
    after(async () => {
      await app?.quit();
      profile?.remove();
      await server?.close();
    });

    test('the banner offers an account under the big buttons, and its × keeps it away after a restart', async () => {
      const banner = '#view-day .banner.acct';
      await driver().wait(until.elementLocated(By.css(banner)), 3000);
      assert.equal(await text(driver(), `${banner} p`),
        'Keep it online, free: safe if you lose your phone, same books on every device.');
      const buttons = await driver().executeScript(`return [...document.querySelectorAll(arguments[0] + ' button')]
        .map((b) => [b.dataset.action, b.textContent, b.getAttribute('aria-label')])`, banner);
      assert.deepEqual(buttons, [
        ['auth-register', 'Create account', null],
        ['auth-login', 'Sign in', null],
        ['acct-banner-off', '×', 'Hide this'],
      ]);
      // It sits between the two big buttons and the day's entries.
      const order = await driver().executeScript(`
        const top = document.querySelector('#view-day .day-top');
        return [...top.children].map((c) => c.className.split(' ')[0]);`);
      assert.ok(order.indexOf('big-actions') < order.indexOf('banner'), order.join(' '));
      // No entries, no backup banner: only the account one.
      assert.equal(await driver().executeScript("return document.querySelectorAll('#view-day .banner').length"), 1);

      await takeShot(driver(), `account-banner-${width}`);
      await click(driver(), `${banner} [data-action="acct-banner-off"]`);
      await driver().wait(async () => await count(driver(), banner) === 0, 3000);
      assert.deepEqual(await storeRead(driver(), 'settings', 'accountBannerOff'), { key: 'accountBannerOff', value: true });

      // A restart of the whole program reads the setting afresh.
      await app.quit();
      app = await startApp(profile, { waitFor: READY });
      await layOutAt(app.driver, width);
      await driver().wait(until.elementLocated(By.css('#view-day .day-cards')), 3000);
      assert.equal(await count(driver(), banner), 0);
      // The More view's panel still offers the account.
      await openMore(driver());
      assert.deepEqual(await driver().executeScript(`return [...document.querySelectorAll('#view-more .acct-panel button')]
        .map((b) => b.textContent)`), ['Create free account', 'Sign in', 'Use your own server…']);
      assert.deepEqual(await driver().executeScript(`const tab = document.getElementById('tab-more');
        return [tab.dataset.sync, tab.getAttribute('aria-label')]`), ['off', 'More']);
    });

    test('the sheet walks its steps by its links, filling and focusing as a user needs', async () => {
      await openMore(driver());
      await click(driver(), '#view-more [data-action="auth-register"]');
      await driver().wait(() => authOpen(driver()), 3000);
      assert.deepEqual(await sheet(driver()), {
        title: 'Create free account', submit: 'Create account', alt: 'Have an account? Sign in',
        fields: ['Your name=', 'Email=', 'Password (8 or more characters)='], focus: 'au-name', error: '', bold: '',
      });
      await click(driver(), '#auth-alt');
      await waitForTitle(driver(), 'Sign in');
      let shown = await sheet(driver());
      assert.deepEqual([shown.submit, shown.alt, shown.fields, shown.focus],
        ['Sign in', 'New here? Create free account', ['Email=', 'Password='], 'au-email']);

      // An address typed here travels to the reset request and back.
      await type(driver(), 'au-email', 'Asha@Example.com');
      await clickText(driver(), '#auth-body button', 'Forgot password?');
      await waitForTitle(driver(), 'Reset password');
      shown = await sheet(driver());
      assert.deepEqual([shown.submit, shown.alt, shown.fields], ['Send code', 'Back to sign in', ['Email=asha@example.com']]);
      // Everything filled in: the focus is not moved into a field.
      assert.notEqual(shown.focus, 'au-email');
      await click(driver(), '#auth-alt');
      await waitForTitle(driver(), 'Sign in');
      shown = await sheet(driver());
      assert.deepEqual([shown.fields, shown.focus], [['Email=asha@example.com', 'Password='], 'au-pass']);

      // Escape closes it, and the address stays for the next time.
      await driver().actions().sendKeys('\uE00C').perform();
      await driver().wait(async () => !(await authOpen(driver())), 3000);
      await click(driver(), '#view-more [data-action="auth-register"]');
      await driver().wait(() => authOpen(driver()), 3000);
      assert.deepEqual((await sheet(driver())).fields,
        ['Your name=', 'Email=asha@example.com', 'Password (8 or more characters)=']);

      // A click beside the sheet closes it too (in a narrow window the sheet
      // leaves room above it).
      const [sheetWidth, pageWidth] = await driver().executeScript(
        "return [document.getElementById('auth-dlg').getBoundingClientRect().width, document.documentElement.clientWidth]");
      if (width === 1100) assert.ok(sheetWidth <= 460, `sheet is ${sheetWidth} px wide`);
      else assert.equal(sheetWidth, pageWidth);
      await driver().actions().move({ x: 5, y: 5 }).press().release().perform();
      await driver().wait(async () => !(await authOpen(driver())), 3000);
    });

    test('the checks refuse in order, and a dead server gives the no-connection message', async () => {
      await useServerSetting(driver(), `http://127.0.0.1:${await closedPort()}`);
      await openMore(driver());
      await click(driver(), '#view-more [data-action="auth-register"]');
      await driver().wait(() => authOpen(driver()), 3000);
      await type(driver(), 'au-email', 'asha@example');
      await type(driver(), 'au-pass', '1234567');
      await submit(driver());
      assert.equal(await waitForError(driver()), 'Enter your email address.');
      await type(driver(), 'au-email', '  Asha@Example.COM ');
      await submit(driver());
      await driver().wait(async () => (await sheet(driver())).error === 'Use a password of at least 8 characters.', 3000);
      await type(driver(), 'au-pass', '12345678');
      await submit(driver());
      await driver().wait(async () => (await sheet(driver())).error === NO_CONNECTION, 8000);
      // Nothing stored; the sheet stays on its step.
      assert.equal((await sheet(driver())).title, 'Create free account');
      assert.equal(await storeRead(driver(), 'settings', 'account'), null);

      // Sign-in sends a short password as it is, and says why it failed.
      await click(driver(), '#auth-alt');
      await waitForTitle(driver(), 'Sign in');
      assert.deepEqual((await sheet(driver())).fields, ['Email=asha@example.com', 'Password=']);
      await type(driver(), 'au-pass', '1234567');
      await submit(driver());
      await driver().wait(async () => (await sheet(driver())).error === NO_CONNECTION, 8000);
      assert.equal(await driver().executeScript("return document.getElementById('auth-go').disabled"), false);
      await click(driver(), '#auth-dlg [data-close]');
      await driver().wait(async () => !(await authOpen(driver())), 3000);
    });

    test('the code steps check the code, show the address, and ask for a new one with their purpose', async () => {
      await useServerSetting(driver(), server.url);
      await openMore(driver());
      await click(driver(), '#view-more [data-action="auth-register"]');
      await driver().wait(() => authOpen(driver()), 3000);
      await type(driver(), 'au-name', '  Asha <b>K</b> ');
      await type(driver(), 'au-email', ' Asha@Example.COM');
      await type(driver(), 'au-pass', ' secret 8 ');
      await submit(driver());
      await waitForTitle(driver(), 'Check your email');
      assert.deepEqual(server.sent('register').at(-1), { name: 'Asha <b>K</b>', email: 'asha@example.com', password: ' secret 8 ' });
      let shown = await sheet(driver());
      assert.deepEqual([shown.submit, shown.alt, shown.fields, shown.focus, shown.bold],
        ['Confirm', 'Send the code again', ['Code='], 'au-code', 'asha@example.com']);
      assert.equal(await text(driver(), '#auth-body p'),
        'We sent a 6-digit code to asha@example.com. It may take a minute; check spam too.');

      const codeChecks = [['12345', 'Enter the 6-digit code from the email.'], ['12a456', 'Enter the 6-digit code from the email.']];
      for (const [code, message] of codeChecks) {
        await type(driver(), 'au-code', code);
        await submit(driver());
        await driver().wait(async () => (await sheet(driver())).error === message, 3000);
      }
      assert.equal(server.sent('verify').length, 0);

      await clearToast(driver());
      await click(driver(), '#auth-alt');
      assert.equal(await toastSays(driver()), 'A new code is on its way.');
      assert.deepEqual(server.sent('resend').at(-1), { email: 'asha@example.com', purpose: 'verify' });

      // A refusal from the server, in its own words, as text.
      server.replies.resend = [429, { error: 'Too many codes <i>asked</i>.' }];
      await click(driver(), '#auth-alt');
      await driver().wait(async () => (await sheet(driver())).error === 'Too many codes <i>asked</i>.', 5000);
      assert.equal(await driver().executeScript("return document.querySelector('#auth-err i')"), null);
      delete server.replies.resend;

      // The reset path: the same code checks, the password first.
      await click(driver(), '#auth-dlg [data-close]');
      await driver().wait(async () => !(await authOpen(driver())), 3000);
      await click(driver(), '#view-more [data-action="auth-login"]');
      await driver().wait(() => authOpen(driver()), 3000);
      await clickText(driver(), '#auth-body button', 'Forgot password?');
      await waitForTitle(driver(), 'Reset password');
      await submit(driver());
      await waitForTitle(driver(), 'Set a new password');
      assert.deepEqual(server.sent('forgot').at(-1), { email: 'asha@example.com' });
      shown = await sheet(driver());
      assert.deepEqual([shown.submit, shown.alt, shown.fields, shown.focus],
        ['Save password', 'Send the code again', ['Code=', 'New password (8 or more characters)='], 'au-code']);
      assert.equal(await text(driver(), '#auth-body p'), 'If asha@example.com has an account, we sent it a 6-digit code.');
      await type(driver(), 'au-code', '12345');
      await type(driver(), 'au-pass', '1234567');
      await submit(driver());
      await driver().wait(async () => (await sheet(driver())).error === 'Use a password of at least 8 characters.', 3000);
      await type(driver(), 'au-pass', '12345678');
      await submit(driver());
      await driver().wait(async () => (await sheet(driver())).error === 'Enter the 6-digit code from the email.', 3000);
      await clearToast(driver());
      await click(driver(), '#auth-alt');
      assert.equal(await toastSays(driver()), 'A new code is on its way.');
      assert.deepEqual(server.sent('resend').at(-1), { email: 'asha@example.com', purpose: 'reset' });
      assert.equal(server.sent('reset').length, 0);

      // An address the server knows already (409) moves to sign-in with its message.
      server.replies.forgot = [409, { error: 'That address has an account. Sign in.' }];
      await click(driver(), '#auth-dlg [data-close]');
      await click(driver(), '#view-more [data-action="auth-login"]');
      await driver().wait(() => authOpen(driver()), 3000);
      await clickText(driver(), '#auth-body button', 'Forgot password?');
      await waitForTitle(driver(), 'Reset password');
      await submit(driver());
      await waitForTitle(driver(), 'Sign in');
      shown = await sheet(driver());
      assert.deepEqual([shown.error, shown.fields], ['That address has an account. Sign in.', ['Email=asha@example.com', 'Password=']]);
      delete server.replies.forgot;
      await clearToast(driver());
      await takeShot(driver(), `account-sheet-error-${width}`);
      await click(driver(), '#auth-dlg [data-close]');
      await driver().wait(async () => !(await authOpen(driver())), 3000);
    });

    test('"Use your own server…" refuses what is not a server and names the one it takes', async () => {
      await openMore(driver());
      const chooseServer = async (address) => {
        await clearToast(driver());
        await click(driver(), '#view-more [data-action="acct-server"]');
        await driver().wait(() => askOpen(driver()), 3000);
        assert.equal(await driver().executeScript('return document.activeElement.id'), 'a-server');
        await type(driver(), 'a-server', address);
        await clickText(driver(), '#ask-actions button', 'Use server');
        await driver().wait(async () => !(await askOpen(driver())), 3000);
        return toastSays(driver(), 'Checking the server…');
      };
      const before = await storeRead(driver(), 'settings', 'serverUrl');
      const refusals = [
        'http://sync.example.com',
        `https://127.0.0.1:${await closedPort()}`,
        `http://127.0.0.1:${await closedPort()}`,
      ];
      for (const address of refusals) {
        const said = await chooseServer(address);
        assert.notEqual(said, '', address);
        assert.doesNotMatch(said, /^Using /, address);
        assert.deepEqual(await storeRead(driver(), 'settings', 'serverUrl'), before, address);
      }
      // The stand-in answers its health check.
      assert.equal(await chooseServer(`${server.url}/api/`), `Using the server ${server.url.replace('http://', '')}.`);
      assert.equal(await text(driver(), '#view-more .acct-server'), `Server: ${server.url.replace('http://', '')}`);
      // Empty goes back to the maker's server, which the panel does not name.
      assert.equal(await chooseServer(''), 'Using the Quillfen server.');
      assert.equal(await storeRead(driver(), 'settings', 'serverUrl'), null);
      assert.equal(await count(driver(), '#view-more .acct-server'), 0);
      await layOutAt(driver(), width);
    });

    test('every account control is reached with the keyboard', async () => {
      await openMore(driver());
      const reached = await inPage(driver(), `
        const panel = document.querySelector('#view-more .acct-panel');
        return [...panel.querySelectorAll('button')].map((b) => { b.focus(); return document.activeElement === b; });`);
      assert.deepEqual(reached, [true, true, true]);
      // Enter on the focused link opens its sheet.
      await driver().executeScript("document.querySelector('#view-more [data-action=\"acct-server\"]').focus()");
      await driver().actions().sendKeys('\uE007').perform();
      await driver().wait(() => askOpen(driver()), 3000);
      await driver().actions().sendKeys('\uE00C').perform();
      await driver().wait(async () => !(await askOpen(driver())), 3000);
    });

    test('the sheet and the panel look right in both themes', async () => {
      await clearToast(driver());
      for (const theme of ['light', 'dark']) {
        await driver().executeScript('document.documentElement.dataset.theme = arguments[0]', theme);
        await openMore(driver());
        await takeShot(driver(), `account-panel-${theme}-${width}`);
        await click(driver(), '#view-more [data-action="auth-register"]');
        await driver().wait(() => authOpen(driver()), 3000);
        await takeShot(driver(), `account-sheet-${theme}-${width}`);
        await click(driver(), '#auth-dlg [data-close]');
        await driver().wait(async () => !(await authOpen(driver())), 3000);
      }
      await driver().executeScript('delete document.documentElement.dataset.theme');
    });
  });
}

const ACCOUNT = { email: 'asha@example.com', name: 'Asha <i>K</i>', token: 'token-of-asha' };

/** The More tab's sync mark as the screen shows it: its state, its name and the dot's colour. */
const moreTab = (driver) => driver.executeScript(`
  const tab = document.getElementById('tab-more');
  const dot = getComputedStyle(tab.querySelector('.sync-dot'));
  return { sync: tab.dataset.sync, name: tab.getAttribute('aria-label'),
    dot: dot.display === 'none' ? 'none' : dot.backgroundColor };`);

describe('signed in, with the server gone or stood in for', () => {
  let app;
  let profile;
  let server;
  const driver = () => app.driver;

  before(async () => {
    profile = makeProfile();
    app = await startApp(profile, { waitFor: READY });
    server = await standIn();
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
    await server?.close();
  });

  /** Starts the page as a device signed in to the server at `url` would. */
  async function signedInAt(url) {
    await storeWrite(driver(), 'settings', [{ key: 'account', value: ACCOUNT }, { key: 'serverUrl', value: url }]);
    await reload(driver(), READY);
  }

  test('with no connection the panel and the More tab say so, and nothing of the name becomes markup', async () => {
    await signedInAt(`http://127.0.0.1:${await closedPort()}`);
    await driver().wait(async () => (await moreTab(driver())).sync === 'offline', 8000);
    assert.deepEqual(await moreTab(driver()), {
      sync: 'offline', name: 'More. Offline: changes will sync when you are back online', dot: 'rgb(138, 154, 150)',
    });
    await openMore(driver());
    assert.equal(await text(driver(), '#view-more .acct-panel p'), 'Signed in as asha@example.com (Asha <i>K</i>)');
    assert.equal(await count(driver(), '#view-more .acct-panel i'), 0);
    assert.equal(await text(driver(), '#view-more [data-k="acct-email"]'), 'asha@example.com');
    assert.equal(await text(driver(), '#view-more [data-k="sync-status"]'), 'Offline: changes will sync when you are back online');
    assert.match(await text(driver(), '#view-more .acct-server'), /^Server: 127\.0\.0\.1:\d+$/);
    assert.deepEqual(await driver().executeScript(`return [...document.querySelectorAll('#view-more .acct-panel button')]
      .map((b) => [b.dataset.action, b.textContent])`),
    [['sync-now', 'Sync now'], ['sign-out', 'Sign out'], ['delete-account', 'Delete account']]);
    // Signed in, neither banner shows, whatever the book holds.
    await openDay(driver());
    assert.equal(await count(driver(), '#view-day .banner'), 0);
  });

  test('deleting the account without a connection keeps it, and says why in the toast', async () => {
    await openMore(driver());
    await clearToast(driver());
    await click(driver(), '#view-more [data-action="delete-account"]');
    await driver().wait(() => askOpen(driver()), 3000);
    assert.equal(await text(driver(), '#ask-title'), 'Delete your account?');
    assert.equal(await driver().executeScript('return document.activeElement.id'), 'a-pass');
    await type(driver(), 'a-pass', 'whatever it is');
    await clickText(driver(), '#ask-actions button', 'Delete account');
    assert.equal(await toastSays(driver()), NO_CONNECTION);
    assert.deepEqual((await storeRead(driver(), 'settings', 'account'))?.value, ACCOUNT);
    assert.equal(await text(driver(), '#view-more [data-k="acct-email"]'), 'asha@example.com');
  });

  test('a sync that completes reads Synced just now, with the green dot', async () => {
    server.replies.sync = [200, { changes: [], cursor: 7, more: false }];
    await signedInAt(server.url);
    await driver().wait(async () => (await moreTab(driver())).sync === 'ok', 8000);
    assert.deepEqual(await moreTab(driver()), { sync: 'ok', name: 'More. Synced', dot: 'rgb(43, 182, 115)' });
    await openMore(driver());
    assert.equal(await text(driver(), '#view-more [data-k="sync-status"]'), 'Synced just now');
    const runs = server.sent('sync').length;
    await click(driver(), '#view-more [data-action="sync-now"]');
    await driver().wait(() => server.sent('sync').length > runs, 5000);
    // The request has reached the server; the panel says so once its answer is in.
    await driver().wait(async () => (await text(driver(), '#view-more [data-k="sync-status"]')) === 'Synced just now', 5000);
    await clearToast(driver());
    for (const theme of ['light', 'dark']) {
      await driver().executeScript('document.documentElement.dataset.theme = arguments[0]', theme);
      await takeShot(driver(), `account-panel-signed-in-${theme}`);
    }
    await driver().executeScript('delete document.documentElement.dataset.theme');
  });

  test('deleting all data while signed in says the online copy stays, and Cancel keeps everything', async () => {
    await openMore(driver());
    await click(driver(), '#view-more [data-action="wipe"]');
    await driver().wait(() => askOpen(driver()), 3000);
    assert.equal(await text(driver(), '#ask-body p'), 'Every book, entry, party and setting on this device is removed.'
      + ' This cannot be undone. You will be signed out; your online copy stays in your account (use Delete account to remove it).');
    await clickText(driver(), '#ask-actions button', 'Cancel');
    await driver().wait(async () => !(await askOpen(driver())), 3000);
    assert.deepEqual((await storeRead(driver(), 'settings', 'account'))?.value, ACCOUNT);
  });

  test('signing out keeping the copy: Cancel does nothing, keep signs out on the server and locally', async () => {
    await openMore(driver());
    await click(driver(), '#view-more [data-action="sign-out"]');
    await driver().wait(() => askOpen(driver()), 3000);
    assert.equal(await text(driver(), '#ask-title'), 'Sign out?');
    assert.deepEqual(await driver().executeScript("return [...document.querySelectorAll('#ask-actions button')].map((b) => b.textContent)"),
      ['Sign out, keep on device', 'Sign out and remove from device', 'Cancel']);
    await clickText(driver(), '#ask-actions button', 'Cancel');
    await driver().wait(async () => !(await askOpen(driver())), 3000);
    assert.deepEqual((await storeRead(driver(), 'settings', 'account'))?.value, ACCOUNT);

    await clearToast(driver());
    await click(driver(), '#view-more [data-action="sign-out"]');
    await driver().wait(() => askOpen(driver()), 3000);
    await clickText(driver(), '#ask-actions button', 'Sign out, keep on device');
    assert.equal(await toastSays(driver()), 'Signed out.');
    assert.equal(server.sent('logout').length, 1);
    assert.equal(await storeRead(driver(), 'settings', 'account'), null);
    assert.deepEqual(await moreTab(driver()), { sync: 'off', name: 'More', dot: 'none' });
    assert.equal(await count(driver(), '#view-more .acct-panel [data-action="auth-register"]'), 1);
    assert.ok((await storeRead(driver(), 'books')).length >= 1);
  });
});

/**
 * Saves a screenshot for a person to look at, once the last change is drawn
 * (the window's picture follows the page a little later).
 */
async function takeShot(driver, name) {
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  await driver.sleep(300);
  await screenshot(driver, name);
}
