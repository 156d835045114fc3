// The X screen as the user sees it, read straight from the X server
// (GetImage on the root window), and a part of it written as a PNG file.
// Pictures come from here rather than from the web view's own snapshot: the
// snapshot asks the page for a frame of its own, which a window that paints
// without compositing does not always give, and it never shows what the
// window really put on the screen.
import { readFileSync, writeFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import { deflateSync } from 'node:zlib';

const pad4 = (n) => (n + 3) & ~3;

/** The MIT-MAGIC-COOKIE-1 of X display `number`, or an empty one. */
function xCookie(number) {
  let file;
  try {
    file = readFileSync(process.env.XAUTHORITY || `${process.env.HOME}/.Xauthority`);
  } catch {
    return Buffer.alloc(0);
  }
  let at = 0;
  const field = () => {
    const length = file.readUInt16BE(at);
    at += 2 + length;
    return file.subarray(at - length, at);
  };
  while (at < file.length) {
    at += 2; // address family
    field(); // address
    const display = field().toString();
    const name = field().toString();
    const data = field();
    if (name === 'MIT-MAGIC-COOKIE-1' && (display === '' || display === String(number))) return data;
  }
  return Buffer.alloc(0);
}

/**
 * The pixels of the whole X screen as shown now (GetImage on the root
 * window): `at(x, y)` gives [r, g, b].
 */
export function grabScreen() {
  const number = Number(/:(\d+)/.exec(process.env.DISPLAY ?? '')?.[1]);
  const cookie = xCookie(number);
  const name = Buffer.from(cookie.length ? 'MIT-MAGIC-COOKIE-1' : '');
  return new Promise((resolve, reject) => {
    const socket = createConnection(`/tmp/.X11-unix/X${number}`);
    let got = Buffer.alloc(0);
    let screen = null;
    const fail = (why) => { socket.destroy(); reject(new Error(why)); };
    socket.on('error', reject);
    socket.on('data', (chunk) => {
      got = Buffer.concat([got, chunk]);
      if (!screen) {
        if (got.length < 8 || got.length < 8 + got.readUInt16LE(6) * 4) return;
        if (got[0] !== 1) return fail('the X server refused the connection');
        const setup = got.subarray(8, 8 + got.readUInt16LE(6) * 4);
        const at = 32 + pad4(setup.readUInt16LE(16)) + 8 * setup[21];
        screen = { root: setup.readUInt32LE(at), width: setup.readUInt16LE(at + 20), height: setup.readUInt16LE(at + 22) };
        got = got.subarray(8 + setup.length);
        const request = Buffer.alloc(20);
        request.writeUInt8(73, 0); // GetImage
        request.writeUInt8(2, 1); // as ZPixmap
        request.writeUInt16LE(5, 2);
        request.writeUInt32LE(screen.root, 4);
        request.writeUInt16LE(screen.width, 12);
        request.writeUInt16LE(screen.height, 14);
        request.writeUInt32LE(0xffffffff, 16);
        socket.write(request);
        return undefined;
      }
      if (got.length < 32) return undefined;
      if (got[0] !== 1) return fail(`GetImage failed with error ${got[1]}`);
      const length = 32 + got.readUInt32LE(4) * 4;
      if (got.length < length) return undefined;
      socket.destroy();
      const data = got.subarray(32, length);
      const stride = data.length / screen.height;
      const bytes = stride / screen.width;
      return resolve({
        width: screen.width,
        height: screen.height,
        data,
        at: (x, y) => {
          const i = Math.round(y) * stride + Math.round(x) * bytes;
          return [data[i + 2], data[i + 1], data[i]];
        },
      });
    });
    const hello = Buffer.alloc(12 + pad4(name.length) + pad4(cookie.length));
    hello.write('l', 0);
    hello.writeUInt16LE(11, 2);
    hello.writeUInt16LE(name.length, 6);
    hello.writeUInt16LE(cookie.length, 8);
    name.copy(hello, 12);
    cookie.copy(hello, 12 + pad4(name.length));
    socket.write(hello);
  });
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

/** @param {Buffer} bytes */
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/**
 * Writes the part `rect` of a grabbed screen (cut to the screen's edges) as
 * an 8-bit RGB PNG.
 * @param {string} file
 * @param {{width: number, height: number, at: (x: number, y: number) => number[]}} screen
 * @param {{x: number, y: number, width: number, height: number}} rect
 */
export function writePng(file, screen, rect) {
  const left = Math.max(0, Math.round(rect.x));
  const top = Math.max(0, Math.round(rect.y));
  const width = Math.min(screen.width, Math.round(rect.x + rect.width)) - left;
  const height = Math.min(screen.height, Math.round(rect.y + rect.height)) - top;
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y += 1) {
    let at = y * (1 + width * 3) + 1; // each row starts with filter type 0
    for (let x = 0; x < width; x += 1) {
      const [r, g, b] = screen.at(left + x, top + y);
      rows[at] = r;
      rows[at + 1] = g;
      rows[at + 2] = b;
      at += 3;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB, deflate, no filter choice, no interlace
  writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header), pngChunk('IDAT', deflateSync(rows)), pngChunk('IEND', Buffer.alloc(0)),
  ]));
}
