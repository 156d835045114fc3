// Money, dates and the small helpers every other module leans on.
//
// Money is always a whole number of paise; it only becomes text at the edge
// (fmtAmt for the screen, plainAmt for CSV) and only comes back in through
// parseAmount. Dates are local calendar dates written YYYY-MM-DD, so text
// order is date order; they are never derived from UTC dates.
//
// The module must load both in the desktop window and under Node's test
// runner, so it touches `window` only behind a typeof check.

/**
 * @typedef {Object} CurrencyChoice
 * @property {string} prefix  Written before every formatted amount.
 * @property {string} label   Shown in the currency drop-down.
 */

/** @type {ReadonlyArray<Readonly<CurrencyChoice>>} */
export const CURRENCIES = Object.freeze([
  { prefix: '₹', label: 'Indian rupee (₹)' },
  { prefix: '$', label: 'Dollar ($)' },
  { prefix: '€', label: 'Euro (€)' },
  { prefix: '£', label: 'Pound (£)' },
  // Letter prefixes carry their own space so amounts read "AED 1,250".
  { prefix: 'AED ', label: 'UAE dirham (AED)' },
  { prefix: 'SAR ', label: 'Saudi riyal (SAR)' },
  { prefix: 'Rs ', label: 'Rupee (Rs)' },
].map((choice) => Object.freeze(choice)));

const DEFAULT_CURRENCY = '₹';
/** The minus sign of amounts on screen, not the hyphen. */
export const MINUS_SIGN = '\u2212';

// Lists, cards and statements format hundreds of amounts per render, and
// building an Intl formatter is far more expensive than using one.
const WHOLE_UNITS = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 0 });
const TWO_DECIMALS = new Intl.NumberFormat('en-IN', {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

// Names are formatted from a UTC noon in UTC, so the answer depends only on
// the calendar date and never on the zone the formatter happened to capture.
const MONTH_NAME = new Intl.DateTimeFormat('en-IN', { month: 'long', timeZone: 'UTC' });
const WEEKDAY_NAME = new Intl.DateTimeFormat('en-IN', { weekday: 'long', timeZone: 'UTC' });

let currency = DEFAULT_CURRENCY;

/** @param {number} n @returns {string} */
export function pad(n) {
  return String(n).padStart(2, '0');
}

/**
 * A year as written in a date: at least four digits, so that text order
 * stays date order and a year like 24 can never be read back as 1924.
 * @param {number} year
 * @returns {string}
 */
function padYear(year) {
  if (!Number.isInteger(year)) return String(year);
  const digits = String(Math.abs(year)).padStart(4, '0');
  return year < 0 ? `-${digits}` : digits;
}

// The Date constructor and Date.UTC read the years 0 to 99 as 1900 to 1999.
// setFullYear takes every year as it is, and on an invalid date it starts
// from a time of day of zero, so these give midnight without borrowing the
// time, or the zone offset, of some other day.

/** Local midnight that starts a day; out-of-range months and days roll over. */
function localDay(year, monthIndex, day) {
  const d = new Date(NaN);
  d.setFullYear(year, monthIndex, day);
  return d;
}

/** UTC midnight that starts a day; out-of-range months and days roll over. */
function utcDay(year, monthIndex, day) {
  const d = new Date(NaN);
  d.setUTCFullYear(year, monthIndex, day);
  return d;
}

/** @param {string} s YYYY-MM-DD or YYYY-MM @returns {number[]} */
function dateParts(s) {
  return String(s).split('-').map(Number);
}

/**
 * Local calendar date of a moment (now when absent).
 * @param {Date|number} [d]
 * @returns {string} YYYY-MM-DD
 */
export function isoDate(d) {
  const moment = d == null ? new Date() : new Date(d);
  return `${padYear(moment.getFullYear())}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

/**
 * Local midnight that starts a date; out-of-range days and months roll over.
 * @param {string} s YYYY-MM-DD
 * @returns {Date}
 */
export function parseISO(s) {
  const [year, month, day] = dateParts(s);
  return localDay(year, month - 1, day);
}

/**
 * Moves by calendar days rather than by 24-hour steps, so a daylight-saving
 * change can never skip or repeat a date.
 * @param {string} s YYYY-MM-DD
 * @param {number} n
 * @returns {string}
 */
export function addDays(s, n) {
  const d = parseISO(s);
  d.setDate(d.getDate() + n);
  return isoDate(d);
}

/**
 * @param {string} key YYYY-MM
 * @param {number} n
 * @returns {string} YYYY-MM
 */
export function addMonths(key, n) {
  const [year, month] = dateParts(key);
  const first = utcDay(year, month - 1 + n, 1);
  return `${padYear(first.getUTCFullYear())}-${pad(first.getUTCMonth() + 1)}`;
}

const DATE_START = /^(-?\d+)-(\d\d)-(\d\d)/;

/**
 * Reorders the parts, so a timestamp that begins with a date works too.
 * @param {string} [s]
 * @returns {string} DD-MM-YYYY, or empty text for empty input
 */
export function fmtDate(s) {
  if (!s) return '';
  const text = String(s);
  const parts = DATE_START.exec(text);
  // A year of five digits (one day past 9999-12-31) still reads as a year.
  if (parts) return `${parts[3]}-${parts[2]}-${padYear(Number(parts[1]))}`;
  return `${text.slice(8, 10)}-${text.slice(5, 7)}-${text.slice(0, 4)}`;
}

/** @param {string} key YYYY-MM @returns {string} e.g. "March 2025" */
export function fmtMonth(key) {
  const [year, month] = dateParts(key);
  // The year is written here rather than by the formatter, which would
  // write the year 24 as "24".
  return `${MONTH_NAME.format(noon(year, month - 1, 1))} ${padYear(year)}`;
}

/** @param {string} s YYYY-MM-DD @returns {string} e.g. "Monday" */
export function weekday(s) {
  const [year, month, day] = dateParts(s);
  return WEEKDAY_NAME.format(noon(year, month - 1, day));
}

/** Noon UTC of a day, the moment the name formatters are given. */
function noon(year, monthIndex, day) {
  const d = utcDay(year, monthIndex, day);
  d.setUTCHours(12);
  return d;
}

/** @param {string} key YYYY-MM @returns {number} 28 to 31 */
export function daysInMonth(key) {
  const [year, month] = dateParts(key);
  // Day 0 of the next month is the last day of this one.
  return utcDay(year, month, 0).getUTCDate();
}

/** The first and the last date the ledger takes, for a date field's min and max. */
export const MIN_DATE = '1900-01-01';
export const MAX_DATE = '9999-12-31';

const DATE_SHAPE = /^\d{4}-(\d\d)-(\d\d)$/;

/**
 * True only for a real calendar date written YYYY-MM-DD from MIN_DATE to
 * MAX_DATE: the dates an entry may carry. A two-digit year that a date
 * field turned into 0024, a 31 April or a 29 February of a common year are
 * all false.
 * @param {unknown} text
 * @returns {boolean}
 */
export function isLedgerDate(text) {
  if (typeof text !== 'string') return false;
  const parts = DATE_SHAPE.exec(text);
  if (!parts || text < MIN_DATE || text > MAX_DATE) return false;
  const month = Number(parts[1]);
  const day = Number(parts[2]);
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(text.slice(0, 7));
}

/** @param {unknown} [c] prefix; empty, absent or not text restores "₹" */
export function setCurrency(c) {
  // The setting comes back from backup files as the file has it. Only text is
  // a prefix: an object would show as "[object Object]" before every amount,
  // and turning a deeply nested list into text overflows the stack on every
  // start, leaving the ledger unreachable.
  currency = typeof c === 'string' && c !== '' ? c : DEFAULT_CURRENCY;
}

/** @returns {string} */
export function getCurrency() {
  return currency;
}

/**
 * Display text of an amount: sign, currency prefix, en-IN grouped digits,
 * decimals only when the amount is not a whole number of units.
 * @param {number} paise
 * @param {boolean} [sign] write "+" before amounts above zero
 * @returns {string}
 */
export function fmtAmt(paise, sign = false) {
  const a = Math.abs(paise);
  const digits = a % 100 === 0 ? WHOLE_UNITS.format(a / 100) : TWO_DECIMALS.format(a / 100);
  let mark = '';
  if (paise < 0) mark = MINUS_SIGN;
  else if (sign && paise > 0) mark = '+';
  return `${mark}${currency}${digits}`;
}

/**
 * Plain number text for CSV, built from whole paise so no binary fraction
 * can creep into the decimals.
 * @param {number} paise
 * @returns {string} e.g. "1234.50", "-12.50"
 */
export function plainAmt(paise) {
  const a = Math.abs(paise);
  const units = Math.floor(a / 100);
  return `${paise < 0 ? '-' : ''}${units}.${pad(a % 100)}`;
}

// Grouping commas, any white space and the symbol prefixes are noise in a
// typed amount; letter prefixes like "Rs" are not removed, so they fail.
// `\s` lacks the Unicode next-line character, which pasted text may carry.
const TYPED_NOISE = /[,\s\p{White_Space}₹$€£]/gu;
const ALLOWED = /^[0-9.+\-*/()]+$/;
// Far beyond anything typed by hand, and well inside every engine's stack,
// so pasted garbage yields not-a-number rather than a stack overflow.
const MAX_NESTING = 1000;

/**
 * Whole paise from what people type in an amount box: "1,250.50",
 * "₹ 300", or a quick sum such as "120+45*2". NaN when it is not one.
 *
 * Grammar, evaluated left to right in double precision:
 *   sum     = product { ("+" | "-") product }
 *   product = factor { ("*" | "/") factor }
 *   factor  = "(" sum ")" | "-" factor | number
 *   number  = digit+ [ "." digit* ] | "." digit+
 *
 * @param {string} [text]
 * @returns {number}
 */
export function parseAmount(text) {
  // Math.round takes halves towards positive infinity; "+ 0" turns -0 into 0.
  const paise = Math.round(typedValue(text) * 100) + 0;
  // Beyond 2^53 neighbouring whole numbers share one double, so such a sum
  // is no longer exact paise; a huge finite value can also overflow to
  // Infinity in the multiplication.
  return Number.isSafeInteger(paise) ? paise : NaN;
}

/**
 * Whether the text is a well-formed amount or sum that is positive but too
 * large to keep as exact paise, so that a screen can say "too large" rather
 * than "not a number" for it.
 * @param {string} [text]
 * @returns {boolean}
 */
export function isAmountTooLarge(text) {
  const paise = typedValue(text) * 100;
  return paise > 0 && !Number.isSafeInteger(Math.round(paise));
}

/**
 * The value of what was typed, in currency units; NaN when it is no amount.
 * @param {string} [text]
 * @returns {number}
 */
function typedValue(text) {
  const source = String(text ?? '')
    .replace(TYPED_NOISE, '')
    .replace(/[×xX]/g, '*')
    .replace(/÷/g, '/');
  return ALLOWED.test(source) ? evaluate(source) : NaN;
}

/**
 * Recursive-descent evaluation of the amount grammar; NaN on any failure.
 * @param {string} source only characters of the grammar
 * @returns {number}
 */
function evaluate(source) {
  let pos = 0;
  let depth = 0;
  const isDigit = (ch) => ch >= '0' && ch <= '9';

  function sum() {
    let value = product();
    while (source[pos] === '+' || source[pos] === '-') {
      const op = source[pos++];
      const right = product();
      value = op === '+' ? value + right : value - right;
    }
    return value;
  }

  function product() {
    let value = factor();
    while (source[pos] === '*' || source[pos] === '/') {
      const op = source[pos++];
      const right = factor();
      value = op === '*' ? value * right : value / right;
    }
    return value;
  }

  function factor() {
    // A run of minus signs is negation repeated; counting them keeps a long
    // run from recursing once per sign.
    let negate = false;
    while (source[pos] === '-') {
      negate = !negate;
      pos++;
    }
    let value;
    if (source[pos] === '(') {
      if (++depth > MAX_NESTING) throw new SyntaxError('nested too deeply');
      pos++;
      value = sum();
      if (source[pos] !== ')') throw new SyntaxError('missing )');
      pos++;
      depth--;
    } else {
      value = number();
    }
    return negate ? -value : value;
  }

  function number() {
    const start = pos;
    while (isDigit(source[pos])) pos++;
    const wholeDigits = pos - start;
    if (source[pos] === '.') {
      pos++;
      const fractionStart = pos;
      while (isDigit(source[pos])) pos++;
      if (wholeDigits === 0 && pos === fractionStart) throw new SyntaxError('lone point');
    } else if (wholeDigits === 0) {
      throw new SyntaxError('number expected');
    }
    return Number(source.slice(start, pos));
  }

  try {
    const value = sum();
    return pos === source.length ? value : NaN;
  } catch (err) {
    if (err instanceof SyntaxError) return NaN;
    throw err;
  }
}

// The same white space that parseAmount drops, so that a text it reads as a
// sum ("1<next line>+2", pasted) is also shown as one.
const SUM_SHAPE = /\d[\s\p{White_Space}]*[+\-*/×xX÷][\s\p{White_Space}]*[\d(]/u;

/**
 * True when the text looks like a quick sum ("120+45", "3 x 4") rather than
 * a single number ("1,250", "-5", "12+").
 * @param {string} [text]
 * @returns {boolean}
 */
export function isExpression(text) {
  return SUM_SHAPE.test(String(text ?? ''));
}

/**
 * The text cut to at most `max` code points, so that a cut never splits an
 * emoji or any other character outside the Basic Multilingual Plane into a
 * lone surrogate. Text limits of records count code points.
 * @param {string} text
 * @param {number} max
 * @returns {string}
 */
export function cutText(text, max) {
  const s = String(text ?? '');
  // Code points never outnumber code units: short text needs no walk.
  if (s.length <= max) return s;
  let units = 0;
  let points = 0;
  for (const ch of s) {
    if (points >= max) break;
    units += ch.length;
    points++;
  }
  return s.slice(0, units);
}

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/**
 * Text safe to place in markup, also inside quoted attributes.
 * @param {*} value
 * @returns {string}
 */
export function esc(value) {
  return String(value ?? '').replace(/[&<>"']/g, (ch) => HTML_ESCAPES[ch]);
}

/**
 * A new random id: a version 4 UUID whenever the platform has a
 * cryptographic random source.
 * @returns {string}
 */
export function uid() {
  const cryptoApi = globalThis.crypto;
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID();
  if (cryptoApi && typeof cryptoApi.getRandomValues === 'function') {
    const bytes = cryptoApi.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // RFC 4122 variant
    const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  }
  return `id-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
}

/**
 * SHA-256 of the text's UTF-8 bytes.
 * @param {string} text
 * @returns {Promise<string>} 64 lower-case hexadecimal characters
 */
export async function sha256(text) {
  const bytes = new TextEncoder().encode(String(text));
  const digest = await globalThis.crypto.subtle.digest('SHA-256', bytes);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * The desktop host defines these globals before any page script runs.
 * @returns {boolean}
 */
export function isDesktopHost() {
  if (typeof window === 'undefined') return false;
  return window.__HOST__ != null || window.__HOST_INTERNALS__ != null;
}
