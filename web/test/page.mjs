// The built page in headless Chromium, as a user drives it: the Nile through
// the file input, its H, plot and downloads, its baseline, a refused file,
// and Stop.
//
//   node web/test/page.mjs URL WORK
// URL: where the page is served; WORK: a folder holding nile.txt, its report
// nile.txt-rsexp written by rsexp, rsexp-baseline --count 19's output for it
// (nile-baseline.txt), and where the downloads and the screenshot (page.png)
// go. PLAYWRIGHT: the playwright-core package to use.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from "node:fs";
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { readTable } from "./table.mjs";

const [url, work] = process.argv.slice(2);
const { chromium } = createRequire(import.meta.url)(process.env.PLAYWRIGHT || "playwright-core");

const flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];
const profile = mkdtempSync(join(tmpdir(), "rsexp-chromium-"));
let browser = null;
let chromiumProcess = null;
let failures = 0;
let passes = 0;

async function check(name, body) {
  try {
    await body();
    ++passes;
    console.log(`ok - ${name}`);
  } catch (e) {
    ++failures;
    console.log(`not ok - ${name}\n${e.stack || e}`);
  }
}

async function downloaded(page, button) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

// The report up to its time line, which differs from run to run.
const beforeTime = (bytes) => {
  const text = bytes.toString("latin1");
  const at = text.indexOf("\nTime taken: ");
  assert.ok(at > 0, "no time line");
  return text.slice(0, at);
};

// Debian's Chromium, started here so that its process is known and ended by
// its id whatever happens (its id also goes to WORK/chromium.pid for the
// script that runs this); driven over the DevTools protocol.
function startChromium() {
  chromiumProcess = spawn("/usr/bin/chromium", [...flags, `--user-data-dir=${profile}`,
    "--remote-debugging-port=0", "about:blank"], { stdio: ["ignore", "ignore", "pipe"] });
  writeFileSync(join(work, "chromium.pid"), String(chromiumProcess.pid));
  return new Promise((resolve, reject) => {
    let said = "";
    const timer = setTimeout(() => reject(new Error("Chromium did not start:\n" + said)), 60000);
    chromiumProcess.stderr.on("data", (d) => {
      said += d;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(said);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    chromiumProcess.on("exit", (code) => reject(new Error(`Chromium ended (${code}):\n${said}`)));
  });
}

async function endChromium() {
  if (!chromiumProcess || chromiumProcess.exitCode !== null) return;
  const gone = new Promise((resolve) => chromiumProcess.once("exit", resolve));
  chromiumProcess.kill("SIGTERM");
  const late = setTimeout(() => chromiumProcess.kill("SIGKILL"), 5000);
  await gone;
  clearTimeout(late);
}

try {
  browser = await chromium.connectOverCDP(await startChromium());
  const context = browser.contexts()[0];
  const page = await context.newPage();
  await page.setViewportSize({ width: 900, height: 1200 });
  // Everything the page loads comes from where it is served.
  const elsewhere = [];
  page.on("request", (r) => { if (!r.url().startsWith(url) && !r.url().startsWith("blob:") && !r.url().startsWith("data:")) elsewhere.push(r.url()); });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);

  await check("the Nile through the file input: N, H and a plot of 98 points", async () => {
    await page.setInputFiles("#file", join(work, "nile.txt"));
    await page.waitForFunction(() => document.getElementById("h").textContent !== "", null, { timeout: 60000 });
    assert.equal(await page.textContent("#h"), "0.900459");
    assert.equal(await page.textContent("#n"), "100");
    assert.equal(await page.locator("#plot svg circle").count(), 98);
    assert.equal(await page.locator("#plot svg line.fit").count(), 1);
  });

  await check("the report downloads with the bytes of rsexp's, time line aside", async () => {
    const { name, bytes } = await downloaded(page, "#get-report");
    assert.equal(name, "nile.txt-rsexp");
    const theirs = readFileSync(join(work, "nile.txt-rsexp"));
    assert.equal(beforeTime(bytes), beforeTime(theirs));
    assert.match(bytes.toString("latin1").slice(beforeTime(bytes).length), /^\nTime taken: [0-9.e+-]+ seconds\n$/);
  });

  await check("the curve as CSV, the plot as SVG and PNG", async () => {
    const csv = (await downloaded(page, "#get-csv")).bytes.toString();
    const rows = csv.trim().split("\n");
    assert.equal(rows.length, 99);
    assert.match(rows[1], /^0\.477121[0-9]*,/);
    const svg = (await downloaded(page, "#get-svg")).bytes.toString();
    assert.equal((svg.match(/<circle /g) || []).length, 98);
    const png = (await downloaded(page, "#get-png")).bytes;
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  });

  await check("the baseline on 19 copies: rsexp-baseline's lines and the band on the plot", async () => {
    await page.fill("#count", "19");
    await page.click("#compare");
    await page.waitForSelector("#verdict:not([hidden])", { timeout: 60000 });
    const theirs = readFileSync(join(work, "nile-baseline.txt"), "latin1");
    const want = theirs.slice(theirs.indexOf("Copies: "));
    assert.equal(await page.textContent("#verdict"), want);
    assert.equal(await page.locator("#plot svg polygon.band").count(), 1);
    assert.equal(await page.locator("#plot svg circle").count(), 98);
  });

  await page.screenshot({ path: join(work, "page.png"), fullPage: true });

  await check("Stop ends a long baseline and keeps the result", async () => {
    await page.fill("#count", "200000");
    await page.click("#compare");
    await page.waitForFunction(() => document.getElementById("progress").value > 0, null, { timeout: 60000 });
    await page.click("#stop");
    await page.waitForFunction(() => document.getElementById("status").textContent === "Stopped.", null, { timeout: 20000 });
    assert.equal(await page.textContent("#h"), "0.900459");
    assert.equal(await page.isEnabled("#compare"), true);
  });

  await check("a phone-sized screen: nothing wider than it, every control reached by Tab", async () => {
    await page.setViewportSize({ width: 360, height: 740 });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 360);
    const focused = () => page.evaluate(() => document.activeElement.id);
    // Round the page's Tab order to the file input, then on from there.
    for (let i = 0; i < 15 && await focused() !== "file"; ++i) await page.keyboard.press("Tab");
    const reached = [await focused()];
    for (let i = 0; i < 8; ++i) {
      await page.keyboard.press("Tab");
      reached.push(await focused());
    }
    assert.deepEqual(reached, ["file", "paste", "analyse", "count", "compare",
      "get-report", "get-csv", "get-svg", "get-png"]);
    for (const id of ["file", "paste", "count", "progress"]) {
      assert.equal(await page.locator(`label[for="${id}"]`).count(), 1, `a label for #${id}`);
    }
    await page.setViewportSize({ width: 900, height: 1200 });
  });

  await check("a file with a header is refused with rsexp's message and where reading stopped", async () => {
    writeFileSync(join(work, "header.csv"), "year,flow\n1871,1120\n1872,1160\n");
    await page.setInputFiles("#file", join(work, "header.csv"));
    await page.waitForSelector("#status.refused");
    assert.equal(await page.textContent("#status"),
      "Number of data points: 0\nThe calculation requires at least 4 data points.\n" +
      'stopped at line 1: "year,flow" is not a number (a header?)');
    assert.equal(await page.isHidden("#result"), true);
  });

  await check("Stop ends a long run, and the page then computes again", async () => {
    const values = Array.from({ length: 60000 }, (_, i) => (Math.sin(i * 0.37) + ((i * 7919) % 101) / 50).toFixed(6));
    writeFileSync(join(work, "long.txt"), values.join("\n") + "\n");
    await page.setInputFiles("#file", join(work, "long.txt"));
    await page.waitForFunction(() => document.getElementById("progress").value > 0, null, { timeout: 60000 });
    assert.equal(await page.isEnabled("#stop"), true);
    await page.focus("#stop");
    await page.keyboard.press("Enter");  // by keyboard, as a user without a mouse
    await page.waitForFunction(() => document.getElementById("status").textContent === "Stopped.", null, { timeout: 20000 });
    assert.equal(await page.isDisabled("#stop"), true);
    await page.fill("#paste", "1 3 2 5 4 6 5 8");
    await page.click("#analyse");
    await page.waitForFunction(() => document.getElementById("n").textContent === "8", null, { timeout: 20000 });
    assert.equal(await page.locator("#plot svg circle").count(), 6);
  });

  await check("a file dropped on the page is read", async () => {
    await page.goto(url);
    const dropped = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.items.add(new File(["3 1 4 1 5 9 2 6\n"], "dropped.txt", { type: "text/plain" }));
      return data;
    });
    await page.dispatchEvent("#drop", "drop", { dataTransfer: dropped });
    await page.waitForFunction(() => document.getElementById("n").textContent === "8", null, { timeout: 20000 });
    assert.equal(await page.locator("#plot svg circle").count(), 6);
    const { name } = await downloaded(page, "#get-report");
    assert.equal(name, "dropped.txt-rsexp");
  });

  await check("a curve shared among workers: the same report as one worker's, and rsexp's", async () => {
    const values = Array.from({ length: 3000 }, (_, i) => ((i * 7919) % 1009 - 500 + Math.sin(i / 40) * 300).toFixed(3));
    writeFileSync(join(work, "medium.txt"), values.join("\n") + "\n");
    const reports = [];
    for (const [query, file] of [["?workers=1", "medium.txt"], ["?workers=3", "medium.txt"], ["?workers=3", "nile.txt"]]) {
      await page.goto(url + query);
      await page.setInputFiles("#file", join(work, file));
      await page.waitForFunction(() => document.getElementById("h").textContent !== "", null, { timeout: 60000 });
      reports.push(beforeTime((await downloaded(page, "#get-report")).bytes));
    }
    assert.equal(reports[1], reports[0]);
    assert.equal(reports[2], beforeTime(readFileSync(join(work, "nile.txt-rsexp"))));
  });

  await check("the module's curves in the browser: tests/curves.hex bit for bit", async () => {
    const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
    // Bits as hex text both ways: nothing is left to a number's conversion.
    const table = readTable(join(root, "tests", "curves.hex")).map(({ name, values, curve }) => ({
      name,
      values: values.map((v) => {
        const view = new DataView(new ArrayBuffer(8));
        view.setFloat64(0, v);
        return view.getBigUint64(0).toString(16);
      }),
      curve: curve.flat().map((bits) => (bits === null ? "nan" : bits.toString(16))),
    }));
    await page.goto(url);
    const wrong = await page.evaluate(async (table) => {
      await new Promise((resolve, reject) => {
        const script = document.createElement("script");
        script.src = "rsexp.js";
        script.onload = resolve;
        script.onerror = reject;
        document.head.appendChild(script);
      });
      const m = await createRsexp();  // eslint-disable-line no-undef
      const view = new DataView(new ArrayBuffer(8));
      const found = [];
      let compared = 0;
      for (const { name, values, curve } of table) {
        m.ccall("rsexp_begin", null, [], []);
        const at = m.ccall("rsexp_buffer", "number", ["number"], [8 * values.length]);
        values.forEach((bits, i) => {
          view.setBigUint64(0, BigInt("0x" + bits));
          m.HEAPF64[at / 8 + i] = view.getFloat64(0);
        });
        m.ccall("rsexp_set", "number", ["number", "number"], [at, values.length]);
        m.ccall("rsexp_free", null, ["number"], [at]);
        if (await m.ccall("rsexp_run", "number", [], [], { async: true }) !== 0) {
          found.push(`${name}: no curve`);
          continue;
        }
        const points = m.ccall("rsexp_points", "number", [], []) / 8;
        curve.forEach((want, i) => {
          const value = m.HEAPF64[points + i];
          view.setFloat64(0, value);
          const got = view.getBigUint64(0).toString(16);
          ++compared;
          if (want === "nan" ? !Number.isNaN(value) : got !== want) found.push(`${name} ${i}: ${got} for ${want}`);
        });
      }
      return { found, compared };
    }, table);
    assert.deepEqual(wrong.found, []);
    assert.equal(wrong.compared, table.reduce((sum, { curve }) => sum + curve.length, 0));
  });

  await check("nothing is loaded from elsewhere and no script failed", async () => {
    assert.deepEqual(elsewhere, []);
    assert.deepEqual(errors, []);
  });
} catch (e) {
  ++failures;
  console.log(`not ok - the browser: ${e.stack || e}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  await endChromium();
  // Chromium's helper processes can still be writing to the profile for a
  // moment after the browser itself has ended: retry, and let a profile
  // that is still busy stay behind rather than fail the checks.
  try {
    rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  } catch (e) {
    console.log(`# the profile ${profile} was left behind: ${e.code || e}`);
  }
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
