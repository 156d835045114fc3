// Install prompt and offline worker of the web edition. Inside the desktop
// host neither exists: the pages come from the executable itself.
import { isDesktopHost } from './util.js';

/** Starts the web edition's install and offline support; does nothing in the host. */
export function initInstall() {
  if (isDesktopHost()) return;
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('/sw.js').catch(() => {});
}
