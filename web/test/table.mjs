// tests/curves.hex read in JavaScript: each series with its values and its
// curve's bits, for the checks of the page's module under Node and in the
// browser.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

// A double's 64 bits from the hex form Python's float.hex() writes.
export function bitsOf(text) {
  if (text === "nan") return null;
  const m = /^(-?)0x([01])\.([0-9a-f]+)p([+-]\d+)$/.exec(text);
  assert.ok(m, `not a hex float: ${text}`);
  const fraction = BigInt("0x" + m[3].padEnd(13, "0"));
  const exponent = Number(m[4]);
  const field = m[2] === "1" ? BigInt(exponent + 1023) : 0n;
  return (m[1] ? 1n << 63n : 0n) | (field << 52n) | fraction;
}

export function doubleOf(bits) {
  const view = new DataView(new ArrayBuffer(8));
  view.setBigUint64(0, bits);
  return view.getFloat64(0);
}

export function bitsOfDouble(value) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  return view.getBigUint64(0);
}

export function readTable(path) {
  const lines = readFileSync(path, "utf8").split("\n").map((l) => l.trim())
    .filter((l) => l && !l.startsWith("#"));
  const table = [];
  for (let at = 0; at < lines.length;) {
    const [word, name, count] = lines[at++].split(" ");
    assert.equal(word, "series");
    const n = Number(count);
    const values = lines.slice(at, at + n).map((t) => doubleOf(bitsOf(t)));
    at += n;
    assert.equal(lines[at++], "curve");
    const curve = lines.slice(at, at + n - 2).map((l) => l.split(" ").map(bitsOf));
    at += n - 2;
    table.push({ name, values, curve });
  }
  return table;
}
