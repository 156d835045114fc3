// A seeded random source for the tests that try many random cases (the
// fuzzing of amounts and backup files, the sync chaos check): the same seed
// gives the same sequence everywhere, so a failing run can be repeated.

/** mulberry32: small, fast and well spread. @param {number} seed */
export function randomFrom(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  /** A whole number from 0 to n − 1. @param {number} n */
  const int = (n) => Math.floor(next() * n);
  return {
    next,
    int,
    /** A whole number from low to high, both included. */
    between: (/** @type {number} */ low, /** @type {number} */ high) => low + int(high - low + 1),
    pick: (/** @type {any[]} */ list) => list[int(list.length)],
    chance: (/** @type {number} */ p) => next() < p,
  };
}
