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
const MONTH_NAME = new Intl.DateTimeFormat('en-IN', { month: 'long', year: 'numeric', timeZone: 'UTC' });
const WEEKDAY_NAME = new Intl.DateTimeFormat('en-IN', { weekday: 'long', timeZone: 'UTC' });

let currency = DEFAULT_CURRENCY;

/** @param {number} n @returns {string} */
export function pad(n) {
  return String(n).padStart(2, '0');
}

/**
 * Local calendar date of a moment (now when absent).
 * @param {Date|number} [d]
 * @returns {string} YYYY-MM-DD
 */
export function isoDate(d) {
  const moment = d == null ? new Date() : new Date(d);
  return `${moment.getFullYear()}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

/**
 * Local midnight that starts a date; out-of-range days and months roll over.
 * @param {string} s YYYY-MM-DD
 * @returns {Date}
 */
export function parseISO(s) {
  const [year, month, day] = String(s).split('-').map(Number);
  return new Date(year, month - 1, day);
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
  const [year, month] = String(key).split('-').map(Number);
  const first = new Date(year, month - 1 + n, 1);
  return `${first.getFullYear()}-${pad(first.getMonth() + 1)}`;
}

/**
 * Reorders by position, so a timestamp that begins with a date works too.
 * @param {string} [s]
 * @returns {string} DD-MM-YYYY, or empty text for empty input
 */
export function fmtDate(s) {
  if (!s) return '';
  const text = String(s);
  return `${text.slice(8, 10)}-${text.slice(5, 7)}-${text.slice(0, 4)}`;
}

/** @param {string} key YYYY-MM @returns {string} e.g. "March 2025" */
export function fmtMonth(key) {
  const [year, month] = String(key).split('-').map(Number);
  return MONTH_NAME.format(Date.UTC(year, month - 1, 1, 12));
}

/** @param {string} s YYYY-MM-DD @returns {string} e.g. "Monday" */
export function weekday(s) {
  const [year, month, day] = String(s).split('-').map(Number);
  return WEEKDAY_NAME.format(Date.UTC(year, month - 1, day, 12));
}

/** @param {string} key YYYY-MM @returns {number} 28 to 31 */
export function daysInMonth(key) {
  const [year, month] = String(key).split('-').map(Number);
  // Day 0 of the next month is the last day of this one.
  return new Date(year, month, 0).getDate();
}

/** @param {string} [c] prefix; empty or absent restores "₹" */
export function setCurrency(c) {
  currency = c ? String(c) : DEFAULT_CURRENCY;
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
  const source = String(text ?? '')
    .replace(TYPED_NOISE, '')
    .replace(/[×xX]/g, '*')
    .replace(/÷/g, '/');
  if (!ALLOWED.test(source)) return NaN;
  const value = evaluate(source);
  if (!Number.isFinite(value)) return NaN;
  // Math.round takes halves towards positive infinity; "+ 0" turns -0 into 0.
  return Math.round(value * 100) + 0;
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

const SUM_SHAPE = /\d\s*[+\-*/×xX÷]\s*[\d(]/u;

/**
 * True when the text looks like a quick sum ("120+45", "3 x 4") rather than
 * a single number ("1,250", "-5", "12+").
 * @param {string} [text]
 * @returns {boolean}
 */
export function isExpression(text) {
  return SUM_SHAPE.test(String(text ?? ''));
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
