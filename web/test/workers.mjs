// Whether more than one worker could pay on this machine: the module's
// curve of a file in K Node worker threads at once, each a whole curve, by
// wall time against one. K curves in about the time of one would mean that
// splitting one curve's chunks among K workers could approach K times as
// fast; K times the time, that it cannot.
//
//   node web/test/workers.mjs SITE FILE [K]
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { resolve } from "node:path";

import { load, readFile } from "./module.mjs";

async function curveOnce(site, file) {
  const m = await load(site);
  readFile(m, file);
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
