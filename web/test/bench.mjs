// Times the page's module on a series file under Node, as the page's worker
// runs it (one thread), to set beside the native program on the same file.
//
//   node web/test/bench.mjs SITE FILE [RUNS]
import { resolve } from "node:path";

import { load, readFile } from "./module.mjs";

const [dir, file, runs = "3"] = process.argv.slice(2);
const m = await load(resolve(dir));
const n = readFile(m, file);
for (let i = 0; i < Number(runs); ++i) {
  const start = performance.now();
  const ending = await m.ccall("rsexp_run", "number", [], [], { async: true });
  const seconds = (performance.now() - start) / 1000;
  const h = m.ccall("rsexp_real_text", "string", ["number"], [m.ccall("rsexp_h", "number", [], [])]);
  console.log(`N = ${n}: ${seconds.toFixed(3)} s, H = ${h}, ending ${ending}`);
}
