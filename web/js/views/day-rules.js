// The Day view's rules over plain values: when the backup reminder shows and
// how a day is named relative to today. No DOM, so they can be checked
// without a page.

import { addDays } from '../util.js';

const BACKUP_MIN_ENTRIES = 15;
const BACKUP_EVERY_DAYS = 14;
export const SNOOZE_DAYS = 7;

/**
 * Whether the backup reminder is due: no account, at least 15 paid entries,
 * not snoozed past today, and no backup within the last 14 days.
 * @param {{signedIn: boolean, paidCount: number, backupSnooze?: string, lastBackup?: string, today: string}} facts
 * @returns {boolean}
 */
export function backupDue({ signedIn, paidCount, backupSnooze, lastBackup, today }) {
  if (signedIn || paidCount < BACKUP_MIN_ENTRIES) return false;
  if (backupSnooze && backupSnooze > today) return false;
  if (lastBackup && lastBackup >= addDays(today, -BACKUP_EVERY_DAYS)) return false;
  return true;
}

/**
 * "Today", "Yesterday", "Tomorrow" or nothing.
 * @param {string} day
 * @param {string} today
 */
export function relativeDay(day, today) {
  if (day === today) return 'Today';
  if (day === addDays(today, -1)) return 'Yesterday';
  if (day === addDays(today, 1)) return 'Tomorrow';
  return '';
}
