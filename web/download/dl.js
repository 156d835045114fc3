// Names the visitor's system in the hint, so the right download is obvious.
(() => {
  const hint = document.getElementById('dl-hint');
  if (!hint) return;
  const linux = /Linux/.test(navigator.userAgent) && !/Android/.test(navigator.userAgent);
  if (!linux) hint.textContent = 'Quillfen for the desktop runs on Linux. On other systems, use it in the browser.';
})();
