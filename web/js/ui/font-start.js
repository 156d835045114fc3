// The page's font list names the desktop's interface font in the ways each
// system spells it, and on most machines the first few are not there. The
// web engine looks every missing name up again for each size and weight of
// text, which cost about a third of a second of the first view. This runs
// before the first layout (a plain script, so that it blocks) and starts the
// list at the first name this machine has, as learnt on an earlier start
// (see fonts.js). The names it drops are ones the engine would pass over.
(() => {
  try {
    const skip = Number(localStorage.getItem('quillfen.fontSkip'));
    if (!Number.isInteger(skip) || skip <= 0) return;
    const root = document.documentElement;
    const families = getComputedStyle(root).getPropertyValue('--font').split(',');
    if (skip >= families.length) return;
    root.style.setProperty('--font', families.slice(skip).join(','));
  } catch {
    // Without storage the whole list still works, only slower.
  }
})();
