// Dates read day-month-year in the real window whatever the user's own
// locale: the host puts en-IN first among the web view's languages, so the
// page's default locale and its date fields follow it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { makeProfile, startApp } from './harness.js';

const READY = '#view-day .day-nav';

for (const lang of ['C.UTF-8', 'en_IN.UTF-8']) {
  describe(`with LANG=${lang}`, () => {
    test('the page speaks en-IN and its date field takes day, month, year in that order', async () => {
      const profile = makeProfile();
      // Nothing more specific than LANG may choose the language here.
      const env = { LANG: lang, LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '' };
      const app = await startApp(profile, { waitFor: READY, env });
      try {
        const { driver } = app;
        assert.equal(await driver.executeScript('return navigator.language'), 'en-IN');
        assert.equal(await driver.executeScript('return new Intl.DateTimeFormat().resolvedOptions().locale'), 'en-IN');

        await driver.findElement(By.css('[data-action="add-in"]')).click();
        const field = await driver.wait(until.elementLocated(By.id('f-date')), 3000);
        await driver.wait(until.elementIsVisible(field), 3000);
        await driver.executeScript('arguments[0].value = ""', field);
        await field.click();
        await field.sendKeys('12', Key.TAB, '05', Key.TAB, '2026');
        assert.equal(await field.getAttribute('value'), '2026-05-12');
      } finally {
        await app.quit();
        profile.remove();
      }
    });
  });
}
