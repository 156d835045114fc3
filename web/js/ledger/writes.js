// The one way a view runs a store write on the user's behalf: wait for the
// commit, and on failure log it and say so in the toast, so that the caller
// can leave `S` and the screen as they were.

import { reportFailure } from '../ui/toast.js';

/** The failure every store write reports; the screen stays as it was. */
export const WRITE_FAILED = 'Could not save. Try again.';

/**
 * Runs a store write and waits for its commit. A failure is logged and told
 * in the toast; the caller then leaves `S` and the screen as they were.
 * @param {() => Promise<unknown>} write
 * @returns {Promise<boolean>} whether the write committed
 */
export async function committed(write) {
  try {
    await write();
    return true;
  } catch (error) {
    reportFailure(error, WRITE_FAILED);
    return false;
  }
}
