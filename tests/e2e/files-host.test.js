// The host's two commands in the real window: save_file with the native
// Save dialog and print_page with the print dialog, both answered with the
// keyboard as a user would.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeProfile, startApp } from './harness.js';
import {
  cancelPrintDialog, cancelSaveDialog, dialogOpen, invokeInPage, printDialogToFile, saveDialogAccept,
  saveDialogAnswer, setUserFolders,
} from './native-dialogs.js';

/**
 * One app for the test group it is called in, on a profile whose user
 * folders (`download`, `documents`) are made inside it under the names given.
 * The record fills in before the tests run: { app, profile, download, documents }.
 */
function useAppWithFolders(folders) {
  const s = {};
  before(async () => {
    s.profile = makeProfile();
    for (const [key, name] of Object.entries(folders)) {
      s[key] = join(s.profile.root, name);
      mkdirSync(s[key]);
    }
    setUserFolders(s.profile, s);
    s.app = await startApp(s.profile);
  });
  after(async () => {
    await s.app?.quit();
    s.profile?.remove();
  });
  return s;
}

describe('save_file', () => {
  const s = useAppWithFolders({ download: 'Downloads', documents: 'Documents' });
  const save = (args) => invokeInPage(s.app.driver, 'save_file', args);

  test('the file holds exactly the UTF-8 bytes given, and the path comes back', async () => {
    // A byte-order mark, mixed line ends, other scripts, a NUL and more than
    // one write's worth of text: all must arrive untouched.
    const contents = `\uFEFFDate,Note\r\n2024-03-01,"₹ 500, खाता"\n\tend\r\0${'x,y\n'.repeat(100000)}`;
    const path = join(s.profile.root, 'chosen.csv');
    const saved = save({ name: 'report.csv', contents });
    await saveDialogAnswer(path);
    assert.deepEqual(await saved, { resolved: path });
    assert.ok(readFileSync(path).equals(Buffer.from(contents, 'utf8')));
  });

  test('the dialog starts in Downloads and proposes the cleaned name', async () => {
    const cases = [
      ['Shop: March/2024.csv', 'Shop_ March_2024.csv'],
      ['REPORT.CSV', 'REPORT.CSV'],
      ['खाता ₹ backup.json', 'खाता _ backup.json'],
      ['a\\b\tc*?.csv', 'a_b_c__.csv'],
    ];
    for (const [name, cleaned] of cases) {
      const saved = save({ name, contents: name });
      await saveDialogAccept();
      assert.deepEqual(await saved, { resolved: join(s.download, cleaned) }, name);
      assert.equal(readFileSync(join(s.download, cleaned), 'utf8'), name);
    }
  });

  test('cancelling resolves null and writes nothing, and the window works meanwhile', async () => {
    const before = readdirSync(s.download);
    const saved = save({ name: 'never.csv', contents: 'never' });
    assert.equal(await dialogOpenSoon(), true);
    // The dialog is open and the main loop still answers the page.
    assert.equal(await s.app.driver.executeScript('return document.readyState'), 'complete');
    await cancelSaveDialog();
    assert.deepEqual(await saved, { resolved: null });
    assert.deepEqual(readdirSync(s.download), before);
  });

  test('replacing a file asks first; declined it stays, confirmed it is replaced whole', async () => {
    const path = join(s.download, 'existing.csv');
    writeFileSync(path, 'the old content, longer than the new one\n');
    const declined = save({ name: 'existing.csv', contents: 'new' });
    assert.deepEqual(await saveDialogAccept({ replace: false }), { askedToReplace: true });
    assert.equal(readFileSync(path, 'utf8'), 'the old content, longer than the new one\n');
    await cancelSaveDialog();
    assert.deepEqual(await declined, { resolved: null });

    const replaced = save({ name: 'existing.csv', contents: 'new' });
    assert.deepEqual(await saveDialogAccept({ replace: true }), { askedToReplace: true });
    assert.deepEqual(await replaced, { resolved: path });
    assert.equal(readFileSync(path, 'utf8'), 'new');
    assert.deepEqual(readdirSync(s.download).filter((f) => f.startsWith('.')), [], 'no temporary file is left');
  });

  test('a folder nobody may write to rejects with the system\'s text', async () => {
    // The tests run as root in CI, where a folder's permission bits stop
    // nothing; sysfs refuses a new file to every user, root included.
    assert.throws(() => closeSync(openSync('/sys/quillfen-probe.csv', 'wx')), { code: 'EACCES' });
    const saved = save({ name: 'refused.csv', contents: 'x' });
    await saveDialogAnswer('/sys/quillfen-refused.csv');
    assert.deepEqual(await saved, { rejected: 'Could not save the file: Permission denied' });
    assert.equal(existsSync('/sys/quillfen-refused.csv'), false);
  });

  test('arguments are checked before any dialog opens', async () => {
    const cases = [
      [{ name: 'a.csv' }, 'save_file: missing argument: contents'],
      [{ contents: 'x' }, 'save_file: missing argument: name'],
      [{ name: 7, contents: 'x' }, 'save_file: argument name must be a text'],
      [{ name: 'a.csv', contents: null }, 'save_file: argument contents must be a text'],
      [{ name: 'a.csv', contents: 'x', mime: 'text/csv' }, 'save_file: unknown argument: mime'],
    ];
    for (const [args, text] of cases) assert.deepEqual(await save(args), { rejected: text }, JSON.stringify(args));
    const print = await invokeInPage(s.app.driver, 'print_page', { html: '<p>' });
    assert.deepEqual(print, { rejected: 'print_page: unknown argument: html' });
    assert.equal(await dialogOpen('Save File'), false);
    assert.equal(await dialogOpen('Print'), false);
  });

  /** Whether the Save dialog shows within a few seconds. */
  async function dialogOpenSoon() {
    for (let i = 0; i < 50; i++) {
      if (await dialogOpen('Save File')) return true;
      await new Promise((r) => setTimeout(r, 100));
    }
    return false;
  }
});

describe('save_file without a Downloads folder', () => {
  const s = useAppWithFolders({ documents: 'Documents' });

  test('the dialog starts in Documents', async () => {
    const saved = invokeInPage(s.app.driver, 'save_file', { name: 'quillfen-backup.json', contents: '{}' });
    await saveDialogAccept();
    assert.deepEqual(await saved, { resolved: join(s.documents, 'quillfen-backup.json') });
  });
});

describe('print_page', () => {
  const s = useAppWithFolders({ documents: 'Documents' });
  const print = () => invokeInPage(s.app.driver, 'print_page', {});

  test('resolves null when the dialog is cancelled', async () => {
    const printed = print();
    await cancelPrintDialog();
    assert.deepEqual(await printed, { resolved: null });
  });

  test('resolves null when the page is printed, here to a PDF file', async () => {
    const printed = print();
    await printDialogToFile();
    assert.deepEqual(await printed, { resolved: null });
    const pdf = join(s.documents, 'output.pdf');
    const start = Date.now();
    while (!(existsSync(pdf) && readFileSync(pdf).includes('%%EOF')) && Date.now() - start < 10000)
      await new Promise((r) => setTimeout(r, 200));
    assert.equal(readFileSync(pdf).subarray(0, 5).toString(), '%PDF-');
  });
});
