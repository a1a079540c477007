// The analysis off the page's thread: reads the series with the library's
// reader and computes its curve, whole or a run of its chunks when the page
// shares it among workers, with progress and a stop; the worker that read
// first (the lead) adds the runs up and sends back the points, H and the
// report's bytes, and computes the baseline on request.
/* global createRsexp */
importScripts("rsexp.js");

const piece = 1 << 20;  // bytes fed to the reader at a time
// Runs are numbered by the page; a stop names the run it ends, so that a
// stop that arrives late cannot end the run after it.
let current = 0;
let stoppedUpTo = 0;
const ready = createRsexp({ stopAsked: () => stoppedUpTo >= current, onTick: null });

const refuse = (run, lines) => postMessage({ type: "refused", run, lines });
const ENDINGS = ["done", "Problem with memory allocation.", "stopped", "A value is not finite."];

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

// Reads the message's series; its count, or null once refused.
async function load(m, msg, lead) {
  let bytes;
  try {
    bytes = await bytesOf(msg);
  } catch (e) {
    refuse(msg.run, ["Failed to open input file."]);
    return null;
  }
  const n = read(m, bytes);
  if (n < 0) {
    refuse(msg.run, ["Problem with memory allocation."]);
    return null;
  }
  if (lead && n < 4) {
    const stop = m.ccall("rsexp_stop_text", "string", [], []);
    const lines = ["Number of data points: " + n, "The calculation requires at least 4 data points."];
    if (stop) lines.push(stop);
    refuse(msg.run, lines);
    return null;
  }
  return n;
}

// Ends a run on what the library said; true when it was done.
function ended(run, code) {
  if (code === 0) return true;
  if (code === 2) postMessage({ type: "stopped", run });
  else refuse(run, [ENDINGS[code] || "Problem with memory allocation."]);
  return false;
}

// The chunks split into `parts` runs of about equal windows.
function split(m, parts) {
  const chunks = m.ccall("rsexp_chunks", "number", [], []);
  const windows = (to) => m.ccall("rsexp_chunk_windows", "number", ["number", "number"], [0, to]);
  const total = windows(chunks);
  const ends = [0];
  for (let k = 1, c = 0; k < parts; ++k) {
    while (c < chunks && windows(c) < total * k / parts) ++c;
    ends.push(c);
  }
  ends.push(chunks);
  return ends;
}

// A run of chunks; its sums go to the page, to be added up by the lead.
async function part(m, msg, index, from, to) {
  m.onTick = (done) => postMessage({ type: "tick", run: msg.run, index, done });
  const code = await m.ccall("rsexp_part", "number", ["number", "number"], [from, to], { async: true });
  m.onTick = null;
  if (!ended(msg.run, code)) return;
  const at = m.ccall("rsexp_part_data", "number", [], []);
  const size = m.ccall("rsexp_part_size", "number", [], []);
  const sums = new Float64Array(m.HEAPF64.buffer, at, size).slice();
  postMessage({ type: "part", run: msg.run, index, sums }, [sums.buffer]);
}

let lastN = 0;

// What the lead sends once the curve is in: the points, H and the report.
function finish(m, run, seconds) {
  const n = lastN;
  const at = m.ccall("rsexp_points", "number", [], []);
  const points = new Float64Array(m.HEAPF64.buffer, at, 2 * (n - 2)).slice();
  const h = m.ccall("rsexp_h", "number", [], []);
  const hText = m.ccall("rsexp_real_text", "string", ["number"], [h]);
  const report = m.ccall("rsexp_report", "string", ["number"], [seconds]);
  const stop = m.ccall("rsexp_stop_text", "string", [], []);
  postMessage({ type: "done", run, n, points, h, hText, report, seconds, stop }, [points.buffer]);
}

// The lead: reads the series, then computes the whole curve, or with
// `parts` > 1 the first run of chunks while the page gives the others to
// other workers.
async function run(msg) {
  const m = await ready;
  lastN = 0;
  const n = await load(m, msg, true);
  if (n === null) return;
  const stop = m.ccall("rsexp_stop_text", "string", [], []);
  const total = m.ccall("rsexp_windows", "number", [], []);
  const chunks = m.ccall("rsexp_chunks", "number", [], []);
  const parts = n >= (msg.sharedFrom || 0) ? Math.max(1, Math.min(msg.parts || 1, chunks)) : 1;
  const ends = split(m, parts);
  postMessage({ type: "read", run: msg.run, n, total, stop, ends });
  lastN = n;
  if (parts > 1) {
    await part(m, msg, 0, ends[0], ends[1]);
    return;
  }
  m.onTick = (done) => postMessage({ type: "tick", run: msg.run, index: 0, done });
  const start = performance.now();
  const code = await m.ccall("rsexp_run", "number", [], [], { async: true });
  const seconds = (performance.now() - start) / 1000;
  m.onTick = null;
  if (!ended(msg.run, code)) {
    lastN = 0;
    return;
  }
  finish(m, msg.run, seconds);
}

// Another worker: its own copy of the series, and one run of chunks.
async function share(msg) {
  const m = await ready;
  lastN = 0;
  if (await load(m, msg, false) === null) return;
  await part(m, msg, msg.index, msg.from, msg.to);
}

// The lead again: every run's sums, in chunk order, added up.
async function gather(msg) {
  const m = await ready;
  if (!m.ccall("rsexp_tree_begin", "number", [], [])) {
    refuse(msg.run, ["Problem with memory allocation."]);
    return;
  }
  for (const sums of msg.parts) {
    const at = m.ccall("rsexp_buffer", "number", ["number"], [8 * Math.max(1, sums.length)]);
    if (!at) {
      refuse(msg.run, ["Problem with memory allocation."]);
      return;
    }
    m.HEAPF64.set(sums, at / 8);
    const added = m.ccall("rsexp_tree_add", "number", ["number", "number"], [at, sums.length]);
    m.ccall("rsexp_free", null, ["number"], [at]);
    if (!added) {
      refuse(msg.run, ["Problem with memory allocation."]);
      return;
    }
  }
  if (!m.ccall("rsexp_tree_finish", "number", [], [])) {
    refuse(msg.run, ["Problem with memory allocation."]);
    return;
  }
  finish(m, msg.run, msg.seconds);
}

// The baseline of the series last computed: its H against `count` copies
// shuffled value by value, as rsexp-baseline gives it by default.
async function baseline(msg) {
  const m = await ready;
  const n = lastN;
  if (n < 4) {
    refuse(msg.run, ["No series to compare."]);
    return;
  }
  const total = m.ccall("rsexp_windows", "number", [], []) * msg.count;
  m.onTick = (done) => postMessage({ type: "tick", run: msg.run, index: 0, done, total });
  const code = await m.ccall("rsexp_baseline", "number", ["number", "number"], [msg.count, 1],
    { async: true });
  m.onTick = null;
  if (!ended(msg.run, code)) return;
  const text = m.ccall("rsexp_baseline_text", "string", [], []);
  const edge = (side) => {
    const at = m.ccall("rsexp_band", "number", ["number"], [side]);
    return at ? new Float64Array(m.HEAPF64.buffer, at, n - 2).slice() : null;
  };
  postMessage({ type: "baseline", run: msg.run, count: msg.count, text, low: edge(0), high: edge(1) });
}

const jobs = { run, share, gather, baseline };
let busy = Promise.resolve();
self.onmessage = (e) => {
  const msg = e.data;
  if (msg.type === "stop") {
    // Seen by the library's stop hook at its next yield.
    stoppedUpTo = Math.max(stoppedUpTo, msg.run);
    return;
  }
  const job = jobs[msg.type];
  if (!job) return;
  busy = busy.then(() => {
    current = msg.run;
    return job(msg);
  }).catch((err) => refuse(msg.run, [String(err)]));
};
