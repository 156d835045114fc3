// Random and hostile text through the amount parser and the sum detector,
// each answer checked against an evaluator written here from the grammar
// alone: a token scanner and an operator-precedence stack machine, nothing
// like the recursive descent it checks. Sums of whole numbers, and sums of
// amounts with two decimals, are checked once more in exact BigInt paise.
//
// QUILLFEN_FUZZ_SEED repeats a run (each failure names its seed and case);
// QUILLFEN_FUZZ_COUNT sets how many texts each group tries (scripts/soak
// raises it).
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { isExpression, parseAmount } from '../../web/js/util.js';
import { randomFrom } from '../seeded-random.js';

const SEED = Number(process.env.QUILLFEN_FUZZ_SEED ?? 20251213) >>> 0;
const COUNT = Number(process.env.QUILLFEN_FUZZ_COUNT ?? 10000);
// Processor time, not wall time, so that a busy machine fails nothing; no
// text, however long it is pasted, should cost anywhere near this.
const SLOW_MS = 500;
const cpuMs = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
};

// ---------------------------------------------------------------------------
// The reference: the grammar's words turned into a second evaluator.

// Unicode's White_Space property, written out, and the byte-order mark,
// which the web platform's own text handling counts as a space too.
const SPACES = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680,
  0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a,
  0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff,
].map((code) => String.fromCodePoint(code)));
const DROPPED = new Set([',', '₹', '$', '€', '£']);
const TIMES = new Set(['×', 'x', 'X']);
const GRAMMAR_CHARS = new Set([...'0123456789.+-*/()']);
// The program refuses more brackets open at once than this (a limit far
// beyond hand-typed sums that keeps pasted garbage off the call stack).
const MAX_OPEN = 1000;

/** Steps 1 to 4: the text left to parse, or null when a stray character is in it. */
function cleaned(typed) {
  let out = '';
  for (const ch of String(typed ?? '')) {
    if (SPACES.has(ch) || DROPPED.has(ch)) continue;
    const mapped = TIMES.has(ch) ? '*' : ch === '÷' ? '/' : ch;
    if (!GRAMMAR_CHARS.has(mapped)) return null;
    out += mapped;
  }
  return out === '' ? null : out;
}

/** Numbers, operators and brackets; null when some text is no token. */
function tokens(source) {
  const list = [];
  let i = 0;
  const digitsFrom = (at) => {
    let end = at;
    while (end < source.length && source[end] >= '0' && source[end] <= '9') end++;
    return end;
  };
  while (i < source.length) {
    const ch = source[i];
    if ('+-*/()'.includes(ch)) {
      list.push({ op: ch });
      i++;
      continue;
    }
    // A number: digits with an optional point and more digits, or a point
    // and at least one digit.
    let end = digitsFrom(i);
    if (end > i) {
      if (source[end] === '.') end = digitsFrom(end + 1);
    } else {
      end = digitsFrom(i + 1);
      if (end === i + 1) return null;
    }
    list.push({ number: source.slice(i, end) });
    i = end;
  }
  return list;
}

const BINARY = { '+': 1, '-': 1, '*': 2, '/': 2 };
const NEGATE = 'neg';

/** Applies the operator on top of the stack to the values; false when one is missing. */
function reduce(ops, values) {
  const op = ops.pop();
  if (op === NEGATE) {
    if (values.length < 1) return false;
    values.push(-values.pop());
    return true;
  }
  if (values.length < 2) return false;
  const right = values.pop();
  const left = values.pop();
  values.push(op === '+' ? left + right : op === '-' ? left - right : op === '*' ? left * right : left / right);
  return true;
}

const precedence = (op) => (op === NEGATE ? 3 : BINARY[op] ?? 0);

/**
 * The grammar's value in double precision, by an operator-precedence stack
 * machine that alternates between wanting an operand and wanting an
 * operator. NaN when the text is no sum.
 */
function referenceValue(source) {
  const list = tokens(source);
  if (!list) return NaN;
  const ops = [];
  const values = [];
  let wantOperand = true;
  let open = 0;
  for (const token of list) {
    if (wantOperand) {
      if (token.number !== undefined) {
        values.push(Number(token.number));
        wantOperand = false;
      } else if (token.op === '-') {
        ops.push(NEGATE);
      } else if (token.op === '(') {
        if (++open > MAX_OPEN) return NaN;
        ops.push('(');
      } else {
        return NaN;
      }
    } else if (token.op in BINARY) {
      // Left to right: earlier operators of the same or a higher rank go first.
      while (ops.length && ops.at(-1) !== '(' && precedence(ops.at(-1)) >= BINARY[token.op]) {
        if (!reduce(ops, values)) return NaN;
      }
      ops.push(token.op);
      wantOperand = true;
    } else if (token.op === ')') {
      while (ops.length && ops.at(-1) !== '(') if (!reduce(ops, values)) return NaN;
      if (!ops.length) return NaN;
      ops.pop();
      open--;
    } else {
      return NaN;
    }
  }
  if (wantOperand) return NaN;
  while (ops.length) {
    if (ops.at(-1) === '(') return NaN;
    if (!reduce(ops, values)) return NaN;
  }
  return values.length === 1 && Number.isFinite(values[0]) ? values[0] : NaN;
}

/** Nearest whole number, a half going up; never negative zero. */
function roundHalfUp(x) {
  const floor = Math.floor(x);
  return (x - floor >= 0.5 ? floor + 1 : floor) + 0;
}

/** What parseAmount must give: exact paise, or NaN past what a double holds exactly. */
function referencePaise(typed) {
  const source = cleaned(typed);
  if (source === null) return NaN;
  const value = referenceValue(source);
  if (!Number.isFinite(value)) return NaN;
  const paise = roundHalfUp(value * 100);
  return Number.isSafeInteger(paise) ? paise : NaN;
}

/** The sum shape scanned by hand: digit, spaces, operator, spaces, digit or "(". */
function referenceIsSum(typed) {
  const s = String(typed ?? '');
  const isDigit = (ch) => ch >= '0' && ch <= '9';
  const skipSpaces = (at) => {
    while (at < s.length && SPACES.has(s[at])) at++;
    return at;
  };
  for (let i = 0; i < s.length; i++) {
    if (!isDigit(s[i])) continue;
    let at = skipSpaces(i + 1);
    if (!'+-*/×xX÷'.includes(s[at] ?? '@')) continue;
    at = skipSpaces(at + 1);
    if (isDigit(s[at] ?? '') || s[at] === '(') return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Texts to try.

const NOISE = [' ', '\u00a0', '\u2009', '\u202f', '\u3000', '\u0085', '\u2028', '\ufeff', '\t', '\n', ',', '₹', '$', '€', '£'];
const OPERATORS = ['+', '-', '*', '/', '×', 'x', 'X', '÷'];
// Near misses: other spaces and signs that look alike but are no part of a sum.
const STRANGERS = ['\u200b', '\u180e', '\u2212', '\uff0b', '٣', '１', 'e', 'E', 'Rs', 'AED', '¥', '%', '^', '=', '[', ']',
  '\ud800', '\udfff', '😀', '\u0000', 'Infinity', 'NaN', '0x10', '1e5', '_'];
const ALPHABET = [...'0123456789.+-*/()', ...NOISE, ...OPERATORS, ...STRANGERS];

function numberText(r) {
  const digits = (n) => Array.from({ length: n }, () => r.int(10)).join('');
  switch (r.int(6)) {
    case 0: return digits(1 + r.int(3));
    case 1: return `${digits(1 + r.int(6))}.${digits(r.int(4))}`;
    case 2: return `.${digits(1 + r.int(3))}`;
    case 3: return `${digits(1 + r.int(2))}.`;
    case 4: return digits(1 + r.int(400)); // a long run of digits
    default: return `${'0'.repeat(r.int(5))}${digits(1 + r.int(3))}`;
  }
}

/** A text the grammar accepts (up to the limits), with noise strewn through it. */
function sumText(r, depth = 0) {
  const factor = () => {
    const roll = r.int(10);
    if (roll < 2 && depth < 6) return `(${sumText(r, depth + 1)})`;
    if (roll < 3) return `-${factor()}`;
    return numberText(r);
  };
  let text = factor();
  for (let n = r.int(4); n > 0; n--) text += r.pick(OPERATORS) + factor();
  return text;
}

function sprinkle(r, text) {
  let out = '';
  for (const ch of text) {
    if (r.chance(0.08)) out += r.pick(NOISE);
    out += ch;
  }
  return out;
}

function mutate(r, text) {
  const chars = [...text];
  for (let n = 1 + r.int(3); n > 0; n--) {
    const at = r.int(chars.length + 1);
    const roll = r.int(3);
    if (roll === 0) chars.splice(at, 1);
    else if (roll === 1) chars.splice(at, 0, r.pick(ALPHABET));
    else chars[at] = r.pick(ALPHABET);
  }
  return chars.join('');
}

function randomText(r) {
  return Array.from({ length: r.int(30) }, () => r.pick(ALPHABET)).join('');
}

/** Shapes no random walk finds: deep brackets, long runs, limits. */
function adversarialTexts(r) {
  const nest = (depth, inner = '5') => `${'('.repeat(depth)}${inner}${')'.repeat(depth)}`;
  const texts = [
    nest(MAX_OPEN), nest(MAX_OPEN + 1), nest(MAX_OPEN - 1, '-(1+2)'), nest(20000), '('.repeat(20000),
    ')'.repeat(20000), `${'(-'.repeat(MAX_OPEN)}7${')'.repeat(MAX_OPEN)}`, `${'(-'.repeat(MAX_OPEN + 1)}7${')'.repeat(MAX_OPEN + 1)}`,
    '-'.repeat(200001) + '3', '--'.repeat(50000) + '3', '.'.repeat(100000), '1'.repeat(100000), `1.${'0'.repeat(100000)}1`,
    `${'9'.repeat(309)}`, `${'9'.repeat(308)}/${'9'.repeat(308)}`, `5/${'9'.repeat(400)}`, `${'9'.repeat(400)}-${'9'.repeat(400)}`,
    '1+'.repeat(50000) + '1', '1*'.repeat(50000) + '1', '2/'.repeat(2000) + '1', '1-'.repeat(50000),
    ' '.repeat(100000) + '5', '\u00a0'.repeat(50000), `1${' '.repeat(100000)}+${' '.repeat(100000)}(`, `1${'\u0085'.repeat(3)}+2`,
    '90071992547409.91', '90071992547409.92', '-90071992547409.91', '0.005', '-0.005', '0.015', '1.005', '-0', '--0',
    '0/0', '1/0', '-1/0', '(1/0)-(1/0)', '0*(1/0)', '5/-0', '', '₹', ',', '.', '()', '(-)', '-', '+5', '5+', '(5', '5)',
    '1.2.3', '12.', '.5', '2x3', '2X3', '2×3', '8÷2', 'x', 'Rs 100', 'AED 5', '1e3', '١٢', '１２',
  ];
  for (let i = 0; i < 20; i++) texts.push(nest(r.int(3000), sumText(r)));
  return texts;
}

// ---------------------------------------------------------------------------

/** Runs one text through both functions and both references. */
function check(typed, label) {
  const started = cpuMs();
  let paise;
  let sum;
  assert.doesNotThrow(() => { paise = parseAmount(typed); }, label);
  assert.doesNotThrow(() => { sum = isExpression(typed); }, label);
  const took = cpuMs() - started;
  assert.ok(took < SLOW_MS, `${label}: ${took.toFixed(0)} ms`);
  assert.ok(Number.isNaN(paise) || Number.isSafeInteger(paise), `${label}: ${paise}`);
  assert.ok(!Object.is(paise, -0), `${label}: negative zero`);
  assert.equal(paise, referencePaise(typed), label);
  assert.equal(sum, referenceIsSum(typed), label);
}

/** A short, printable form of a text for a failure's message. */
function show(text) {
  const short = text.length > 60 ? `${text.slice(0, 40)}…(${text.length})` : text;
  return JSON.stringify(short).replace(/[^\x20-\x7e]/g, (ch) => `\\u${ch.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

test('random, mutated and hostile texts give the grammar\'s answer, at once and without throwing', () => {
  const r = randomFrom(SEED);
  for (const [i, typed] of adversarialTexts(r).entries()) check(typed, `adversarial ${i} ${show(typed)}`);
  for (let i = 0; i < COUNT; i++) {
    const roll = r.int(4);
    const base = roll === 3 ? randomText(r) : sprinkle(r, sumText(r));
    const typed = roll === 2 || r.chance(0.2) ? mutate(r, base) : base;
    check(typed, `seed ${SEED} case ${i} ${show(typed)}`);
  }
});

test('sums of whole numbers, and of amounts with two decimals, come out in exact paise', () => {
  const r = randomFrom(SEED ^ 0x5eed);
  // Small enough that every step stays exact in a double.
  const whole = () => BigInt(r.int(10000));
  const cents = () => BigInt(r.int(1000000));
  const written = (p) => `${p / 100n}.${String(p % 100n).padStart(2, '0')}`;
  for (let i = 0; i < COUNT / 4; i++) {
    let text;
    let exact;
    if (r.chance(0.5)) {
      // Products of up to three whole factors, added and taken away.
      const product = () => {
        let value = whole();
        let part = String(value);
        for (let n = r.int(3); n > 0; n--) {
          const factor = whole();
          value *= factor;
          part += `${r.pick(['*', 'x', '×'])}${factor}`;
        }
        return [value, part];
      };
      [exact, text] = product();
      exact *= 100n;
      for (let n = r.int(5); n > 0; n--) {
        const [value, part] = product();
        const minus = r.chance(0.5);
        exact += minus ? -value * 100n : value * 100n;
        text += `${minus ? '-' : '+'}${part}`;
      }
    } else {
      exact = cents();
      text = written(exact);
      for (let n = r.int(6); n > 0; n--) {
        const value = cents();
        const minus = r.chance(0.5);
        exact += minus ? -value : value;
        text += `${minus ? ' - ' : ' + '}${written(value)}`;
      }
    }
    const label = `seed ${SEED} case ${i} ${text}`;
    assert.equal(parseAmount(sprinkle(r, text)), Number(exact), label);
  }
});

test('the reference itself gives the answers the grammar\'s own examples give', () => {
  // Guards the guard: a reference that drifted would pass anything.
  const cases = [
    ['1,250.50', 125050], ['₹ 300', 30000], ['120+45*2', 21000], ['(100-20)/4', 2000], ['2x3', 600],
    ['10/3', 333], ['12.', 1200], ['-5', -500], ['--5', 500], ['0.1+0.2', 30], ['1.005', 100],
    ['', NaN], ['abc', NaN], ['5/0', NaN], ['5+', NaN], ['+5', NaN], ['(5', NaN], ['1.2.3', NaN], ['Rs 100', NaN],
    ['0.025', 3], ['-0.025', -2], ['1 000', 100000],
  ];
  for (const [typed, paise] of cases) assert.equal(referencePaise(typed), paise, typed);
  for (const [typed, sum] of [['120+45', true], ['3 x 4', true], ['1,250', false], ['-5', false], ['12+', false], ['2*(3', true]]) {
    assert.equal(referenceIsSum(typed), sum, typed);
  }
});

test('texts the sweep once found answered wrongly', () => {
  // A pasted next-line or other Unicode space between the parts of a sum:
  // parseAmount reads a sum, so the sheet must show it as one too.
  const cases = [['1\u0085+2', 300, true], ['3\u2028x\u20284', 1200, true], ['7\u3000÷\u00a0(2)', 350, true]];
  for (const [typed, paise, sum] of cases) {
    assert.equal(parseAmount(typed), paise, show(typed));
    assert.equal(isExpression(typed), sum, show(typed));
  }
});
