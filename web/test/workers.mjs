// Whether more than one worker could pay on this machine: the module's
// curve of a file in K Node worker threads at once, each a whole curve, by
// wall time against one. K curves in about the time of one would mean that
// splitting one curve's chunks among K workers could approach K times as
// fast; K times the time, that it cannot.
//
//   node web/test/workers.mjs SITE FILE [K]
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

async function curveOnce(site, file) {
  const createRsexp = createRequire(import.meta.url)(join(site, "rsexp.js"));
  const m = await createRsexp({ wasmBinary: readFileSync(join(site, "rsexp.wasm")) });
  const bytes = readFileSync(file);
  m.ccall("rsexp_begin", null, [], []);
  const at = m.ccall("rsexp_buffer", "number", ["number"], [bytes.length]);
  m.HEAPU8.set(bytes, at);
  m.ccall("rsexp_feed", "number", ["number", "number"], [at, bytes.length]);
  m.ccall("rsexp_finish", "number", [], []);
  return m.ccall("rsexp_run", "number", [], [], { async: true });
}

if (!isMainThread) {
  parentPort.postMessage(await curveOnce(workerData.site, workerData.file));
} else {
  const [dir, file, k = "2"] = process.argv.slice(2);
  const site = resolve(dir);
  for (const count of [1, Number(k)]) {
    const start = performance.now();
    await Promise.all(Array.from({ length: count }, () => new Promise((done, fail) => {
      const w = new Worker(new URL(import.meta.url), { workerData: { site, file } });
      w.once("message", done);
      w.once("error", fail);
    })));
    console.log(`${count} worker(s), a whole curve each: ${((performance.now() - start) / 1000).toFixed(3)} s`);
  }
}
