// The page's WebAssembly module against the curves the library must give
// on every build (tests/curves.hex), bit for bit, and its reader and report
// writer against the program's on a few inputs.
//
//   node --test web/test/curves.mjs   (RSEXP_SITE: the built page's folder)
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { load } from "./module.mjs";
import { bitsOfDouble, readTable } from "./table.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const site = resolve(process.env.RSEXP_SITE || join(root, "build-web", "site"));
const module = await load(site);

// Puts the values in as the series, exactly.
function give(values) {
  module.ccall("rsexp_begin", null, [], []);
  const at = module.ccall("rsexp_buffer", "number", ["number"], [8 * values.length]);
  module.HEAPF64.set(values, at / 8);
  assert.equal(module.ccall("rsexp_set", "number", ["number", "number"], [at, values.length]), 1);
  module.ccall("rsexp_free", null, ["number"], [at]);
}

// Reads text through the library's reader, in pieces of `piece` bytes.
function read(text, piece = 1 << 20) {
  const bytes = new TextEncoder().encode(text);
  module.ccall("rsexp_begin", null, [], []);
  const at = module.ccall("rsexp_buffer", "number", ["number"], [piece]);
  for (let start = 0; start < bytes.length; start += piece) {
    const part = bytes.subarray(start, start + piece);
    module.HEAPU8.set(part, at);
    if (module.ccall("rsexp_feed", "number", ["number", "number"], [at, part.length]) !== 1) break;
  }
  module.ccall("rsexp_free", null, ["number"], [at]);
  const n = module.ccall("rsexp_finish", "number", [], []);
  return { n, stop: module.ccall("rsexp_stop_text", "string", [], []) };
}

async function run() {
  return module.ccall("rsexp_run", "number", [], [], { async: true });
}

function points(n) {
  const at = module.ccall("rsexp_points", "number", [], []);
  return Array.from(module.HEAPF64.subarray(at / 8, at / 8 + 2 * (n - 2)));
}

// Every point of `got` (x0, y0, x1, ...) against the table's bits; "nan"
// matches any NaN, whose sign means nothing.
function sameCurve(got, curve) {
  curve.forEach(([x, y], i) => {
    for (const [want, value, axis] of [[x, got[2 * i], "x"], [y, got[2 * i + 1], "y"]]) {
      if (want === null) assert.ok(Number.isNaN(value), `point ${i} ${axis}: not nan`);
      else assert.equal(bitsOfDouble(value), want, `point ${i} ${axis}`);
    }
  });
}

test("every curve of the table, bit for bit", async (t) => {
  for (const { name, values, curve } of readTable(join(root, "tests", "curves.hex"))) {
    await t.test(name, async () => {
      give(values);
      assert.equal(await run(), 0);
      sameCurve(points(values.length), curve);
    });
  }
});

// The chunks split into `parts` runs of about equal windows, as the page's
// worker splits them (web/worker.js).
function split(parts) {
  const chunks = module.ccall("rsexp_chunks", "number", [], []);
  const total = module.ccall("rsexp_chunk_windows", "number", ["number", "number"], [0, chunks]);
  const ends = [0];
  for (let k = 1, c = 0; k < parts; ++k) {
    while (c < chunks && module.ccall("rsexp_chunk_windows", "number", ["number", "number"], [0, c]) < total * k / parts) ++c;
    ends.push(Math.max(c, ends[ends.length - 1]));
  }
  ends.push(chunks);
  return ends;
}

test("every curve of the table, computed in parts and added up, bit for bit", async (t) => {
  for (const { name, values, curve } of readTable(join(root, "tests", "curves.hex"))) {
    for (const parts of [2, 3]) {
      await t.test(`${name}, ${parts} parts`, async () => {
        give(values);
        const ends = split(parts);
        const sums = [];
        for (let k = 0; k < parts; ++k) {
          const code = await module.ccall("rsexp_part", "number", ["number", "number"], [ends[k], ends[k + 1]], { async: true });
          assert.equal(code, 0);
          const at = module.ccall("rsexp_part_data", "number", [], []);
          sums.push(module.HEAPF64.slice(at / 8, at / 8 + module.ccall("rsexp_part_size", "number", [], [])));
        }
        assert.equal(module.ccall("rsexp_tree_begin", "number", [], []), 1);
        // Not every chunk yet: no curve.
        assert.equal(module.ccall("rsexp_tree_finish", "number", [], []), 0);
        assert.equal(module.ccall("rsexp_tree_begin", "number", [], []), 1);
        for (const part of sums) {
          const at = module.ccall("rsexp_buffer", "number", ["number"], [8 * Math.max(1, part.length)]);
          module.HEAPF64.set(part, at / 8);
          assert.equal(module.ccall("rsexp_tree_add", "number", ["number", "number"], [at, part.length]), 1);
          module.ccall("rsexp_free", null, ["number"], [at]);
        }
        assert.equal(module.ccall("rsexp_tree_finish", "number", [], []), 1);
        sameCurve(points(values.length), curve);
      });
    }
  }
});

test("the Nile read from its file gives the program's report", async () => {
  const { n, stop } = read(readFileSync(join(root, "examples", "nile.txt"), "latin1"), 7);
  assert.equal(n, 100);
  assert.equal(stop, "");
  assert.equal(await run(), 0);
  assert.equal(module.ccall("rsexp_real_text", "string", ["number"],
    [module.ccall("rsexp_h", "number", [], [])]), "0.900459");
  const report = module.ccall("rsexp_report", "string", ["number"], [1.5]);
  const lines = report.split("\n");
  assert.equal(lines[0], "Number of data points: 100");
  assert.equal(lines[2], "Log(time) Log(R/S)");
  assert.equal(lines.length, 1 + 2 + 98 + 2 + 2 + 1);
  assert.equal(lines[102], "H = 0.900459");
  assert.equal(lines[104], "Time taken: 1.5 seconds");
  const reference = process.env.RSEXP_REPORT;
  if (reference) {
    // The program's own report for the Nile: equal up to its time line.
    const theirs = readFileSync(reference, "latin1").split("\n");
    assert.deepEqual(lines.slice(0, 103), theirs.slice(0, 103));
  }
});

test("where reading stops, in the program's words", () => {
  const cases = [
    ["a header", "date,flow\n1\n2\n", 0,
      'stopped at line 1: "date,flow" is not a number (a header?)'],
    ["commas", "1\n2\n3,4\n", 3,
      'stopped at line 3: "3,4" is not a number (numbers separated by commas? only white space separates them); the 3 values before it were read'],
    ["too large", "1 2 1e400 3", 2,
      'stopped at line 1: "1 2 1e400 3" holds a number too large or too small for a double; the 2 values before it were read'],
    ["too small", "1\n1e-400\n", 1,
      'stopped at line 2: "1e-400" holds a number too large or too small for a double; the 1 value before it was read'],
    ["below the smallest", "1 1e-310 4.9e-324 2e-324", 3,
      'stopped at line 1: "1 1e-310 4.9e-324 2e-324" holds a number too large or too small for a double; the 3 values before it were read'],
    ["to the end", "1 2.5 -3e2 .5 5.\n", 5, ""],
  ];
  for (const [what, text, n, message] of cases) {
    for (const piece of [1, 3, 1 << 20]) {
      const got = read(text, piece);
      assert.deepEqual(got, { n, stop: message }, `${what}, pieces of ${piece}`);
    }
  }
  read("1 2.5 -3e2 .5 5. 1e-310 0.000");
  const at = module.ccall("rsexp_values", "number", [], []);
  assert.deepEqual(Array.from(module.HEAPF64.subarray(at / 8, at / 8 + 7)),
    [1, 2.5, -300, 0.5, 5, 1e-310, 0]);
});

test("a stop asked while the curve runs ends it", async () => {
  const values = Array.from({ length: 6000 }, (_, i) => Math.sin(i) + (i % 7));
  give(values);
  module.stopAsked = true;
  try {
    assert.equal(await run(), 2);
  } finally {
    module.stopAsked = false;
  }
});
