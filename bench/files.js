// Files benchmark: the backup and the two restores of a book of 100,000
// paid entries (the Day benchmark's book, in build/bench-profile; run
// bench/day.js first to write it), in the real window. Prints
//   - the backup: reading every store and making the file's text,
//   - a restore of that backup by Replace and by Merge over the same records,
//     each from the start of the store write to its commit, with the number
//     of progress callbacks the writes gave,
//   - the parsing and checking of the file's text before a restore.
// A restore writes the same records back, so the book stays as it was. Run
// with bench/run.sh.
import { firstViewDrawn, keptProfile, ms } from './common.js';
import { startApp } from '../tests/e2e/harness.js';

const profile = keptProfile('bench-profile');

const MEASURE = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const { makeBackup, backupText, validateBackup, restoreBackup } = await import('/js/files/backup.js');
    const timed = async (work) => {
      const start = performance.now();
      const value = await work();
      return [performance.now() - start, value];
    };
    const [backupMs, backup] = await timed(() => makeBackup());
    const [textMs, text] = await timed(async () => backupText(backup));
    const [parseMs, data] = await timed(async () => {
      const parsed = JSON.parse(text);
      validateBackup(parsed);
      return parsed;
    });
    const restore = async (replace) => {
      let progress = 0;
      const [took] = await timed(() => restoreBackup(data, replace, () => { progress++; }));
      return { ms: took, progress };
    };
    const replace = await restore(true);
    const merge = await restore(false);
    return { entries: backup.entries.length, bytes: text.length, backupMs, textMs, parseMs, replace, merge };
  })().then(done, (error) => done({ error: String(error) }));`;

const app = await startApp(profile);
try {
  await firstViewDrawn(app.driver);
  await app.driver.manage().setTimeouts({ script: 900000 });
  const result = await app.driver.executeAsyncScript(MEASURE);
  if (result.error) throw new Error(result.error);
  if (result.entries < 100000) console.log('(the book is not written yet: run bench/day.js first)');
  console.log(`backup of ${result.entries} entries: read ${ms(result.backupMs)}, text ${ms(result.textMs)} (${
    (result.bytes / 1e6).toFixed(1)} MB)`);
  console.log(`backup file read back and checked: ${ms(result.parseMs)}`);
  for (const [name, figures] of [['Replace', result.replace], ['Merge', result.merge]]) {
    console.log(`restore by ${name}: ${(figures.ms / 1000).toFixed(1)} s, ${figures.progress} progress steps`);
  }
} finally {
  await app.quit();
}
