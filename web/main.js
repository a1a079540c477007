// The page: takes a series from a file, a drop or pasted text, hands it to
// the worker, shows progress, and shows and offers the result.
/* global plotSvg */
"use strict";

const $ = (id) => document.getElementById(id);
const status = $("status");
const progress = $("progress");
const stopButton = $("stop");
const analyse = $("analyse");
let worker = null;
let busy = false;
let result = null;  // the last curve: name, points, h, hText, report, svg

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

function start(input, name) {
  if (busy) return;
  if (!worker) {
    worker = new Worker("worker.js");
    worker.onmessage = (e) => received(e.data);
    worker.onerror = (e) => {
      say("The worker failed: " + (e.message || "unknown error"), true);
      setBusy(false);
      worker = null;
    };
  }
  $("result").hidden = true;
  progress.value = 0;
  progress.removeAttribute("data-done");
  say("Reading " + name + "…");
  setBusy(true);
  result = { name };
  worker.postMessage(Object.assign({ type: "run" }, input));
}

function received(msg) {
  switch (msg.type) {
  case "read":
    say("Computing the curve of " + msg.n + " values…" + (msg.stop ? "\n" + msg.stop : ""));
    progress.max = Math.max(1, msg.total);
    break;
  case "tick":
    progress.max = Math.max(1, msg.total);
    progress.value = msg.done;
    break;
  case "refused":
    say(msg.lines.join("\n"), true);
    setBusy(false);
    break;
  case "stopped":
    say("Stopped.");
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
    progress.setAttribute("data-done", "");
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
  worker.postMessage({ type: "baseline", count });
});

analyse.addEventListener("click", () => start({ text: $("paste").value }, "pasted"));

stopButton.addEventListener("click", () => {
  if (busy && worker) {
    worker.postMessage({ type: "stop" });
    say("Stopping…");
  }
});

const drop = $("drop");
drop.addEventListener("dragover", (e) => {
  e.preventDefault();
  drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (e) => {
  e.preventDefault();
  drop.classList.remove("over");
  const file = e.dataTransfer.files[0];
  if (file) start({ file }, file.name);
});
