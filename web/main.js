// The page: takes a series from a file, a drop or pasted text, hands it to
// the worker, shows progress, and shows and offers the result.
/* global plotSvg */
"use strict";

const $ = (id) => document.getElementById(id);
const status = $("status");
const progress = $("progress");
const stopButton = $("stop");
const analyse = $("analyse");

// The curve is shared among up to four workers, one a core: a run of the
// window starts' chunks each, added up in chunk order by the first (the
// lead), which gives the same bits as one worker. A short series stays with
// one: starting the others would take longer than its curve. ?workers=K
// sets the count, for every series.
const query = new URLSearchParams(location.search);
const asked = Number(query.get("workers"));
const parts = Number.isInteger(asked) && asked >= 1 ? Math.min(asked, 16)
  : Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 4));
const sharedFrom = query.has("workers") ? 0 : 2000;

const workers = [];
let runs = 0;       // the number of the run under way, or of the last one
let busy = false;
let input = null;   // what the run reads, given to every worker
let shared = null;  // the runs of chunks' sums, as they come in
let doneBy = [];    // the windows each worker has done
let started = 0;
let result = null;  // the last curve: name, points, h, hText, report, svg

function worker(k) {
  if (!workers[k]) {
    const w = new Worker("worker.js");
    w.onmessage = (e) => received(e.data);
    w.onerror = (e) => {
      e.preventDefault();
      say("The worker failed: " + (e.message || "unknown error"), true);
      workers[k] = null;
      stopAll();
      setBusy(false);
    };
    workers[k] = w;
  }
  return workers[k];
}

function stopAll() {
  for (const w of workers) if (w) w.postMessage({ type: "stop", run: runs });
}

function say(text, refused = false) {
  status.textContent = text;
  status.classList.toggle("refused", refused);
}

function setBusy(on) {
  busy = on;
  stopButton.disabled = !on;
  analyse.disabled = on;
  $("file").disabled = on;
  $("compare").disabled = on;
}

function start(given, name) {
  if (busy) return;
  $("result").hidden = true;
  progress.value = 0;
  say("Reading " + name + "…");
  setBusy(true);
  result = { name };
  input = given;
  shared = null;
  doneBy = [];
  worker(0).postMessage(Object.assign({ type: "run", run: ++runs, parts, sharedFrom }, input));
}

function received(msg) {
  if (msg.run !== runs) return;  // from a run that was stopped
  switch (msg.type) {
  case "read": {
    say("Computing the curve of " + msg.n + " values" +
        (msg.ends.length > 2 ? " in " + (msg.ends.length - 1) + " workers" : "") + "…" +
        (msg.stop ? "\n" + msg.stop : ""));
    progress.max = Math.max(1, msg.total);
    started = performance.now();
    if (msg.ends.length > 2) {
      shared = new Array(msg.ends.length - 1).fill(null);
      for (let k = 1; k + 1 < msg.ends.length; ++k) {
        worker(k).postMessage(Object.assign({ type: "share", run: runs, index: k,
          from: msg.ends[k], to: msg.ends[k + 1] }, input));
      }
    }
    break;
  }
  case "tick":
    if (msg.total) progress.max = Math.max(1, msg.total);
    doneBy[msg.index] = msg.done;
    progress.value = doneBy.reduce((a, b) => a + (b || 0), 0);
    break;
  case "part":
    shared[msg.index] = msg.sums;
    if (shared.every((sums) => sums !== null)) {
      const seconds = (performance.now() - started) / 1000;
      worker(0).postMessage({ type: "gather", run: runs, parts: shared, seconds },
        shared.map((sums) => sums.buffer));
      shared = null;
    }
    break;
  case "refused":
    say(msg.lines.join("\n"), true);
    stopAll();
    setBusy(false);
    break;
  case "stopped":
    say("Stopped.");
    stopAll();
    setBusy(false);
    break;
  case "baseline":
    progress.value = progress.max;
    result.band = { low: msg.low, high: msg.high };
    result.svg = plotSvg(result.points, result.h, result.hText, result.band);
    $("plot").innerHTML = result.svg;
    $("verdict").textContent = msg.text;
    $("verdict").hidden = false;
    say("Compared with " + msg.count + " shuffled copies.");
    setBusy(false);
    break;
  case "done":
    progress.value = progress.max;
    show(msg);
    setBusy(false);
    break;
  }
}

function show(msg) {
  Object.assign(result, msg);
  result.svg = plotSvg(msg.points, msg.h, msg.hText);
  $("n").textContent = String(msg.n);
  $("h").textContent = msg.hText;
  $("plot").innerHTML = result.svg;
  $("result").hidden = false;
  $("verdict").hidden = true;
  say("Finished in " + msg.seconds.toFixed(2) + " s." + (msg.stop ? "\n" + msg.stop : ""));
}

function download(name, blob) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The report's bytes as the library wrote them: ASCII, so one byte a character.
$("get-report").addEventListener("click", () => {
  download(result.name + "-rsexp", new Blob([result.report], { type: "text/plain" }));
});

$("get-csv").addEventListener("click", () => {
  const lines = ["log10_length,log10_rs"];
  for (let i = 0; i + 1 < result.points.length; i += 2) {
    lines.push(result.points[i] + "," + result.points[i + 1]);
  }
  download(result.name + "-curve.csv", new Blob([lines.join("\n") + "\n"], { type: "text/csv" }));
});

$("get-svg").addEventListener("click", () => {
  download(result.name + "-plot.svg", new Blob([result.svg], { type: "image/svg+xml" }));
});

$("get-png").addEventListener("click", () => {
  const image = new Image();
  const url = URL.createObjectURL(new Blob([result.svg], { type: "image/svg+xml" }));
  image.onload = () => {
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth * 2;
    canvas.height = image.naturalHeight * 2;
    const context = canvas.getContext("2d");
    context.scale(2, 2);
    context.drawImage(image, 0, 0);
    URL.revokeObjectURL(url);
    canvas.toBlob((blob) => download(result.name + "-plot.png", blob), "image/png");
  };
  image.src = url;
});

$("file").addEventListener("change", (e) => {
  const file = e.target.files[0];
  if (file) start({ file }, file.name);
});

$("compare").addEventListener("click", () => {
  if (busy || !result || !result.points) return;
  const count = Number($("count").value);
  if (!Number.isInteger(count) || count < 10 || count > 1000000) {
    say("The number of copies must be a whole number from 10 to 1000000.", true);
    return;
  }
  progress.value = 0;
  say("Computing " + count + " shuffled copies…");
  setBusy(true);
  worker(0).postMessage({ type: "baseline", run: ++runs, count });
});

analyse.addEventListener("click", () => start({ text: $("paste").value }, "pasted"));

stopButton.addEventListener("click", () => {
  if (busy) {
    stopAll();
    say("Stopping…");
  }
});

// A file dropped anywhere on the page is taken, not opened by the browser in
// the page's place; the marked area shows where it is asked for.
const drop = $("drop");
document.addEventListener("dragover", (e) => {
  e.preventDefault();
  drop.classList.add("over");
});
document.addEventListener("dragleave", (e) => {
  if (!e.relatedTarget) drop.classList.remove("over");
});
document.addEventListener("drop", (e) => {
  e.preventDefault();
  drop.classList.remove("over");
  const file = e.dataTransfer && e.dataTransfer.files[0];
  if (file) start({ file }, file.name);
});
