// Drives the real GTK dialogs that Quillfen opens (the Save dialog of
// save_file, the print dialog of print_page) the way a user does, with the
// keyboard, through xdotool on the test desktop's X server.
//
// A test starts the command from the page without waiting for it, answers
// the dialog here, then awaits the page's promise:
//
//   const saved = invokeInPage(driver, 'save_file', { name: 'a.csv', contents: 'x' });
//   await saveDialogAnswer('/tmp/somewhere/a.csv');
//   assert.equal((await saved).resolved, '/tmp/somewhere/a.csv');
//
// Where the Save dialog starts and where "Print to File" writes come from the
// XDG user folders: give a test group its own with setUserFolders before the
// app starts.
import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const SAVE_TITLE = 'Save File';
const PRINT_TITLE = 'Print';
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function xdotool(...args) {
  return new Promise((done, fail) => {
    execFile('xdotool', args, { encoding: 'utf8', timeout: 10000 }, (error, stdout) => {
      // search exits 1 when nothing matches: that is an answer, not a failure.
      if (error && !(args[0] === 'search' && error.code === 1)) fail(error);
      else done(stdout.trim());
    });
  });
}

/** The visible windows titled exactly `title`, oldest first. */
async function windowsTitled(title) {
  const ids = (await xdotool('search', '--onlyvisible', '--name', '.')).split('\n').filter(Boolean);
  const titled = [];
  for (const id of ids) {
    const name = await xdotool('getwindowname', id).catch(() => null);  // it may have just closed
    if (name === title) titled.push(id);
  }
  return titled;
}

/** True while a window titled `title` ('Save File', 'Print') is on screen. */
export async function dialogOpen(title) {
  return (await windowsTitled(title)).length > 0;
}

/** Waits for a window titled `title`, brings it to the front and returns its id. */
export async function waitForDialog(title, limitMs = 15000) {
  const start = Date.now();
  for (;;) {
    const found = await windowsTitled(title);
    if (found.length) {
      const id = found[found.length - 1];
      await xdotool('windowactivate', '--sync', id);
      // The dialog fills in its folder and focus just after it maps.
      await sleep(400);
      return id;
    }
    if (Date.now() - start > limitMs) throw new Error(`no "${title}" dialog opened`);
    await sleep(150);
  }
}

async function waitUntilClosed(id, limitMs = 10000) {
  const start = Date.now();
  while (Date.now() - start < limitMs) {
    const visible = (await xdotool('search', '--onlyvisible', '--name', '.')).split('\n');
    if (!visible.includes(id)) return true;
    await sleep(150);
  }
  return false;
}

async function activeWindow() {
  return xdotool('getactivewindow').catch(() => '');
}

/**
 * Saves in the open Save dialog: types `path` (a full path, or a name in the
 * folder the dialog shows) over the proposed name and presses Enter. When the
 * file exists the dialog asks before replacing it; `replace` answers that
 * question (Replace, or Cancel, which leaves the Save dialog open).
 * Resolves { askedToReplace } once the answer is given.
 */
export async function saveDialogAnswer(path, { replace = true } = {}) {
  const dialog = await waitForDialog(SAVE_TITLE);
  await xdotool('key', '--clearmodifiers', 'ctrl+a');
  await xdotool('type', '--delay', '15', path);
  return pressSave(dialog, replace);
}

/** Presses Enter in the open Save dialog, keeping the name it proposes. */
export async function saveDialogAccept({ replace = true } = {}) {
  const dialog = await waitForDialog(SAVE_TITLE);
  return pressSave(dialog, replace);
}

async function pressSave(dialog, replace) {
  await xdotool('key', 'Return');
  const start = Date.now();
  while (Date.now() - start < 10000) {
    if (await waitUntilClosed(dialog, 300)) return { askedToReplace: false };
    const active = await activeWindow();
    // The question is a window of its own, in front of the Save dialog.
    if (active && active !== dialog && !(await xdotool('getwindowname', active)).startsWith('Quillfen')) {
      await sleep(300);
      await xdotool('key', replace ? 'Return' : 'Escape');
      if (replace && !(await waitUntilClosed(dialog))) throw new Error('the Save dialog stayed open after Replace');
      return { askedToReplace: true };
    }
  }
  throw new Error('the Save dialog neither saved nor asked');
}

/** Cancels the open Save dialog with Escape and waits until it has gone. */
export async function cancelSaveDialog() {
  const dialog = await waitForDialog(SAVE_TITLE);
  await xdotool('key', 'Escape');
  if (!(await waitUntilClosed(dialog))) throw new Error('the Save dialog did not close');
}

/** Cancels the open print dialog with Escape and waits until it has gone. */
export async function cancelPrintDialog() {
  const dialog = await waitForDialog(PRINT_TITLE);
  await xdotool('key', 'Escape');
  if (!(await waitUntilClosed(dialog))) throw new Error('the print dialog did not close');
}

/**
 * Prints with the open print dialog's "Print to File" printer, as it comes:
 * a PDF named output.pdf in the Documents folder (setUserFolders), else in
 * the home folder. The printer list fills in after the dialog shows, so the
 * first try may come too early; it is made again until the dialog closes.
 * Resolves once the dialog has closed; the PDF is written a moment later.
 */
export async function printDialogToFile() {
  const dialog = await waitForDialog(PRINT_TITLE);
  for (let tries = 0; tries < 5; tries++) {
    await sleep(500);
    // From the tabs into the printer list, whose one row is "Print to File";
    // Space there chooses it and prints.
    await xdotool('key', 'Tab');
    await xdotool('key', 'space');
    if (await waitUntilClosed(dialog, 2000)) return;
    await xdotool('key', 'shift+Tab');
  }
  throw new Error('could not print to a file from the print dialog');
}

/**
 * Writes the XDG user folders for a profile (makeProfile in harness.js) before
 * its app starts: `download` is where the Save dialog starts, `documents`
 * where it starts without a Downloads folder and where "Print to File" writes.
 */
export function setUserFolders(profile, { download, documents } = {}) {
  const lines = [];
  if (download) lines.push(`XDG_DOWNLOAD_DIR="${download}"`);
  if (documents) lines.push(`XDG_DOCUMENTS_DIR="${documents}"`);
  writeFileSync(join(profile.configHome, 'user-dirs.dirs'), `${lines.join('\n')}\n`);
}

/**
 * Calls a host command from the page without waiting for its dialog; the
 * promise settles as { resolved } or { rejected } once the command answers.
 */
export function invokeInPage(driver, command, args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__HOST__.core.invoke(arguments[0], arguments[1])
      .then((value) => done({ resolved: value ?? null }), (reason) => done({ rejected: reason }));`,
  command, args);
}

/**
 * The visible windows of process `pid` titled exactly `title` (the update
 * dialogs of one of several Quillfen processes running side by side).
 */
export async function windowsOfProcess(pid, title) {
  const ids = (await xdotool('search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '.'))
    .split('\n').filter(Boolean);
  const titled = [];
  for (const id of ids) {
    const name = await xdotool('getwindowname', id).catch(() => null);
    if (name === title) titled.push(id);
  }
  return titled;
}

/** Waits for a window of process `pid` titled `title`; resolves its id. */
export async function waitForWindowOf(pid, title, limitMs = 15000) {
  const start = Date.now();
  for (;;) {
    const found = await windowsOfProcess(pid, title);
    if (found.length) return found[found.length - 1];
    if (Date.now() - start > limitMs) throw new Error(`process ${pid} opened no "${title}" window`);
    await sleep(200);
  }
}

/**
 * Presses a button of dialog `id` by its mnemonic (alt+`letter`), after
 * bringing the dialog to the front, and waits until the dialog has gone.
 */
export async function pressDialogButton(id, letter) {
  await xdotool('windowactivate', '--sync', id);
  await sleep(300);
  await xdotool('key', '--clearmodifiers', `alt+${letter}`);
  if (!(await waitUntilClosed(id))) throw new Error('the dialog stayed open');
}

