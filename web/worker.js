// The analysis off the page's thread: reads the series with the library's
// reader, computes the curve with progress and a stop, and sends back the
// points, H and the report's bytes.
/* global createRsexp */
importScripts("rsexp.js");

const piece = 1 << 20;  // bytes fed to the reader at a time
const ready = createRsexp({ stopAsked: false, onTick: null });

const refuse = (lines) => postMessage({ type: "refused", lines });

// The input's bytes as they are, as the program reads a file: no decoding.
async function bytesOf(msg) {
  if (msg.file) return new Uint8Array(await msg.file.arrayBuffer());
  return new TextEncoder().encode(msg.text);
}

function read(m, bytes) {
  m.ccall("rsexp_begin", null, [], []);
  const at = m.ccall("rsexp_buffer", "number", ["number"], [piece]);
  try {
    for (let start = 0; start < bytes.length; start += piece) {
      const part = bytes.subarray(start, start + piece);
      m.HEAPU8.set(part, at);
      const more = m.ccall("rsexp_feed", "number", ["number", "number"], [at, part.length]);
      if (more < 0) return -1;
      if (more === 0) break;
    }
  } finally {
    m.ccall("rsexp_free", null, ["number"], [at]);
  }
  return m.ccall("rsexp_finish", "number", [], []);
}

async function run(msg) {
  const m = await ready;
  let bytes;
  try {
    bytes = await bytesOf(msg);
  } catch (e) {
    refuse(["Failed to open input file."]);
    return;
  }
  lastN = 0;
  const n = read(m, bytes);
  bytes = null;
  if (n < 0) {
    refuse(["Problem with memory allocation."]);
    return;
  }
  const stop = m.ccall("rsexp_stop_text", "string", [], []);
  if (n < 4) {
    const lines = ["Number of data points: " + n, "The calculation requires at least 4 data points."];
    if (stop) lines.push(stop);
    refuse(lines);
    return;
  }
  const total = m.ccall("rsexp_windows", "number", [], []);
  postMessage({ type: "read", n, total, stop });
  m.stopAsked = false;
  m.onTick = (done) => postMessage({ type: "tick", done, total });
  const start = performance.now();
  const ending = await m.ccall("rsexp_run", "number", [], [], { async: true });
  const seconds = (performance.now() - start) / 1000;
  m.onTick = null;
  if (ending === 2) {
    postMessage({ type: "stopped" });
    return;
  }
  if (ending !== 0) {
    refuse([ending === 1 ? "Problem with memory allocation." : "A value is not finite."]);
    return;
  }
  const at = m.ccall("rsexp_points", "number", [], []);
  const points = new Float64Array(m.HEAPF64.buffer, at, 2 * (n - 2)).slice();
  const h = m.ccall("rsexp_h", "number", [], []);
  const hText = m.ccall("rsexp_real_text", "string", ["number"], [h]);
  const report = m.ccall("rsexp_report", "string", ["number"], [seconds]);
  lastN = n;
  postMessage({ type: "done", n, points, h, hText, report, seconds, stop }, [points.buffer]);
}

// The baseline of the series last computed: its H against `count` copies
// shuffled value by value, as rsexp-baseline gives it by default.
async function baseline(msg) {
  const m = await ready;
  const n = m.ccall("rsexp_windows", "number", [], []) > 0 ? lastN : 0;
  if (n < 4) {
    refuse(["No series to compare."]);
    return;
  }
  const total = m.ccall("rsexp_windows", "number", [], []) * msg.count;
  m.stopAsked = false;
  m.onTick = (done) => postMessage({ type: "tick", done, total });
  const ending = await m.ccall("rsexp_baseline", "number", ["number", "number"], [msg.count, 1],
    { async: true });
  m.onTick = null;
  if (ending === 2) {
    postMessage({ type: "stopped" });
    return;
  }
  if (ending !== 0) {
    refuse([ending === 1 ? "Problem with memory allocation." : "A value is not finite."]);
    return;
  }
  const text = m.ccall("rsexp_baseline_text", "string", [], []);
  const edge = (part) => {
    const at = m.ccall("rsexp_band", "number", ["number"], [part]);
    return at ? new Float64Array(m.HEAPF64.buffer, at, n - 2).slice() : null;
  };
  postMessage({ type: "baseline", count: msg.count, text, low: edge(0), high: edge(1) });
}

let lastN = 0;
let busy = Promise.resolve();
self.onmessage = (e) => {
  const msg = e.data;
  if (msg.type === "stop") {
    // Seen by the library's stop hook at its next yield.
    ready.then((m) => { m.stopAsked = true; });
    return;
  }
  if (msg.type === "run") {
    busy = busy.then(() => run(msg)).catch((err) => refuse([String(err)]));
  } else if (msg.type === "baseline") {
    busy = busy.then(() => baseline(msg)).catch((err) => refuse([String(err)]));
  }
};
