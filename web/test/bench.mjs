// Times the page's module on a series file under Node, as the page's worker
// runs it (one thread), to set beside the native program on the same file.
//
//   node web/test/bench.mjs SITE FILE [RUNS]
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

import { resolve } from "node:path";
const [dir, file, runs = "3"] = process.argv.slice(2);
const site = resolve(dir);
const createRsexp = createRequire(import.meta.url)(join(site, "rsexp.js"));
const m = await createRsexp({ wasmBinary: readFileSync(join(site, "rsexp.wasm")) });

const bytes = readFileSync(file);
m.ccall("rsexp_begin", null, [], []);
const at = m.ccall("rsexp_buffer", "number", ["number"], [bytes.length]);
m.HEAPU8.set(bytes, at);
m.ccall("rsexp_feed", "number", ["number", "number"], [at, bytes.length]);
const n = m.ccall("rsexp_finish", "number", [], []);
for (let i = 0; i < Number(runs); ++i) {
  const start = performance.now();
  const ending = await m.ccall("rsexp_run", "number", [], [], { async: true });
  const seconds = (performance.now() - start) / 1000;
  const h = m.ccall("rsexp_real_text", "string", ["number"], [m.ccall("rsexp_h", "number", [], [])]);
  console.log(`N = ${n}: ${seconds.toFixed(3)} s, H = ${h}, ending ${ending}`);
}
