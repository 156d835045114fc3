// The one comparison of names (books, categories, parties) in the user's own
// locale. The collator is made once: building one per comparison is slow in
// long lists, and every list must order names the same way.

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

/** Locale order of two names; absent names sort as empty text. */
export function compareNames(a, b) {
  return collator.compare(a ?? '', b ?? '');
}
