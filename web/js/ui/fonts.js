// Learns which names at the head of the page's font list this machine lacks,
// for font-start.js to leave out on the next start. The engine itself is
// asked, through the width of a text drawn with each name: a name it does
// not have falls back to the generic family after it.

const SKIP_KEY = 'quillfen.fontSkip';
const SAMPLE = 'mmmmmmmmmmlli1WQ@#';

/**
 * The families of a CSS font list, as written there.
 * @param {string} list
 */
export function fontFamilies(list) {
  return list.split(',').map((family) => family.trim()).filter(Boolean);
}

/**
 * How many families at the head of `families` are missing; the last (the
 * generic family) always stays.
 * @param {string[]} families
 * @param {(family: string) => boolean} has
 */
export function missingLead(families, has) {
  let skip = 0;
  while (skip < families.length - 1 && !has(families[skip])) skip++;
  return skip;
}

/** The page's whole font list as its style sheet writes it (the start may have shortened the one in use). */
function fullFontList() {
  for (const sheet of document.styleSheets) {
    for (const rule of sheet.cssRules) {
      const list = rule instanceof CSSStyleRule ? rule.style.getPropertyValue('--font') : '';
      if (list) return list;
    }
  }
  return '';
}

/** @returns {(family: string) => boolean} */
function engineHas() {
  const context = document.createElement('canvas').getContext('2d');
  if (!context) return () => true;
  const width = (font) => {
    context.font = font;
    return context.measureText(SAMPLE).width;
  };
  const plain = ['monospace', 'serif'].map((generic) => [generic, width(`40px ${generic}`)]);
  return (family) => plain.some(([generic, alone]) => width(`40px ${family}, ${generic}`) !== alone);
}

/** Finds the missing families and keeps their count for the next start. */
export function learnFontSkip() {
  const families = fontFamilies(fullFontList());
  if (families.length === 0) return;
  const skip = missingLead(families, engineHas());
  try {
    if (localStorage.getItem(SKIP_KEY) !== String(skip)) localStorage.setItem(SKIP_KEY, String(skip));
  } catch {
    // Storage may be off; every start then uses the whole list.
  }
}
