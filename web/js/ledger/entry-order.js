// The order of a book's lists: by date, then by the time of entry, both as
// text, then by id, so that the lists come in one order however they were
// read. Entry packs keep their rows in this order too.

/** Plain text order, the order of dates and timestamps; a missing value sorts first. */
export function compareText(a, b) {
  const x = a ?? '';
  const y = b ?? '';
  return x < y ? -1 : x > y ? 1 : 0;
}

/** Entries by `date`, then `createdAt`, then id. */
export function byDate(a, b) {
  return compareText(a.date, b.date) || compareText(a.createdAt, b.createdAt) || compareText(a.id, b.id);
}
