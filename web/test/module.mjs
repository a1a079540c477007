// The page's module under Node, for the tests and the timing scripts.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

// The module of the built page in SITE. It is given its bytes: this
// emscripten would fetch() a file path under Node.
export function load(site) {
  const createRsexp = createRequire(import.meta.url)(join(site, "rsexp.js"));
  return createRsexp({ wasmBinary: readFileSync(join(site, "rsexp.wasm")) });
}

// Reads FILE whole with the module's reader; returns its N.
export function readFile(m, file) {
  const bytes = readFileSync(file);
  m.ccall("rsexp_begin", null, [], []);
  const at = m.ccall("rsexp_buffer", "number", ["number"], [bytes.length]);
  m.HEAPU8.set(bytes, at);
  m.ccall("rsexp_feed", "number", ["number", "number"], [at, bytes.length]);
  return m.ccall("rsexp_finish", "number", [], []);
}
