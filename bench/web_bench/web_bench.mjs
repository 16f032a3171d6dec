// Conversion time in the page (headless Chromium), in the node program and in
// the native program, on the bundled pictures in both editions.
//
//   node bench/web_bench/web_bench.mjs [RUNS] [threads]
//
// from the project's root, after the web preset and the release preset are
// built and `npm ci` has run in tests/browser.  The page's figure is the
// worker's own timing of the module's conversion call; the programs' are
// whole runs (reading, converting, writing), so node's includes its start-up
// and the module's compilation.  Prints the best and the median of RUNS runs.
// The page runs one thread here (index.html?threads=1), as the programs do.
// The native programs come from build/ (or TESSALINE_NATIVE_BUILD); with
// TESSALINE_NATIVE_PLAIN_BUILD naming a build made with -DTESSALINE_AVX2=OFF,
// its programs (the copies without AVX2, as the module has) are timed too.
// Then the page's live answer on its default threads: the time from a slider
// change (or a move of the crop on a 1920 x 1080 photo) to the new result on
// the screen, the page's settling pause included.  Last, the page's conversion of tissue and
// coffee at 1 thread (the module without threads), 4 and one per processor
// (index.html?threads=N); with "threads" this part alone, with "live" the
// live answer alone (TESSALINE_PAGE_THREADS=N asks the page for N threads).

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { encodePng, findChromium, launchChromium, parsePpm, serve } from "../../tests/browser/support.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const runs = Number(process.argv[2] || 5);
const data = path.join(root, "tests/data");
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tessaline-web-bench-"));
const pictures = fs.readdirSync(data).filter((name) => name.endsWith(".ppm")).map((name) => name.slice(0, -4));
const nativeFolder = process.env.TESSALINE_NATIVE_BUILD || path.join(root, "build");
const nativePrograms = (folder) => ({ A: [path.join(folder, "tessaline")], B: [path.join(folder, "tessaline-b")] });
const plainFolder = process.env.TESSALINE_NATIVE_PLAIN_BUILD;
const programs = {
  native: nativePrograms(nativeFolder),
  ...(plainFolder ? { plain: nativePrograms(plainFolder) } : {}),
  node: {
    A: [process.execPath, path.join(root, "build-web/node/tessaline.js")],
    B: [process.execPath, path.join(root, "build-web/node/tessaline-b.js")],
  },
};

const summary = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  return { best: sorted[0], median: sorted[Math.floor(sorted.length / 2)] };
};

function timeProgram(command, picture) {
  const times = [];
  for (let run = 0; run < runs; run++) {
    const start = process.hrtime.bigint();
    const result = spawnSync(command[0], [...command.slice(1), path.join(data, picture), "preview"], { cwd: scratch });
    if (result.status !== 0) throw new Error(`${command.join(" ")} ${picture}: exit ${result.status}`);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return summary(times);
}

// The page's conversion time (the worker's timing) at each thread count, on
// a fresh page for each; the first run of a picture warms the worker up.
async function timePageThreads(counts, names) {
  const puppeteer = (await import("../../tests/browser/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js")).default;
  const server = await serve(path.join(root, "build-web/web"));
  const browser = await launchChromium(puppeteer, findChromium(), path.join(scratch, "profile-threads"));
  const results = {};
  try {
    const page = await browser.newPage();
    for (const count of counts) {
      await page.goto(`http://127.0.0.1:${server.address().port}/?threads=${count}`);
      await page.waitForFunction(() => document.body.dataset.ready === "1", { timeout: 60000 });
      for (const picture of names) {
        const { width, height, rgb } = parsePpm(fs.readFileSync(path.join(data, `${picture}.ppm`)));
        const png = path.join(scratch, `${picture}.png`);
        fs.writeFileSync(png, encodePng(width, height, rgb));
        await (await page.$("#file")).uploadFile(png);
        const times = [];
        let threads = 0;
        for (let run = 0; run <= runs; run++) {
          if (run > 0) await page.click("#convert");
          await page.waitForFunction(() => document.getElementById("status").dataset.convertMs &&
            document.getElementById("progress-label").textContent.startsWith("All"), { polling: 5, timeout: 60000 });
          const [ms, used] = await page.$eval("#status", (status) => {
            const value = [Number(status.dataset.convertMs), Number(status.dataset.threads)];
            delete status.dataset.convertMs;
            return value;
          });
          threads = used;
          if (run > 0) times.push(ms);
        }
        results[`${picture}-${count}`] = { ...summary(times), threads };
      }
    }
  } finally {
    await browser.close();
    server.close();
  }
  return results;
}

async function printPageThreads() {
  const counts = [1, 4, Math.min(os.availableParallelism ? os.availableParallelism() : os.cpus().length, 16)];
  const names = ["tissue", "coffee"];
  const load = spawnSync("uptime").stdout.toString().trim();
  const times = await timePageThreads(counts, names);
  console.log(`\nThe page's conversion by threads (edition A), seconds: best / median; speedup of the medians over 1 thread`);
  console.log(`load before: ${load}; after: ${spawnSync("uptime").stdout.toString().trim()}\n`);
  console.log("| picture | threads | seconds | speedup |\n|---|---|---|---|");
  for (const picture of names) {
    for (const count of counts) {
      const t = times[`${picture}-${count}`];
      console.log(`| ${picture} | ${t.threads} | ${format(t.best)} / ${format(t.median)} | ` +
        `${(times[`${picture}-1`].median / t.median).toFixed(2)}× |`);
    }
  }
}

async function timePage({ liveOnly = false } = {}) {
  const puppeteer = (await import("../../tests/browser/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js")).default;
  const server = await serve(path.join(root, "build-web/web"));
  const browser = await launchChromium(puppeteer, findChromium(), path.join(scratch, "profile"));
  const results = {};
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/?threads=1`);
    await page.waitForFunction(() => document.body.dataset.ready === "1", { timeout: 60000 });
    for (const picture of pictures) {
      const { width, height, rgb } = parsePpm(fs.readFileSync(path.join(data, `${picture}.ppm`)));
      const png = path.join(scratch, `${picture}.png`);
      fs.writeFileSync(png, encodePng(width, height, rgb));
      if (liveOnly) continue;
      await (await page.$("#file")).uploadFile(png);
      for (const edition of ["A", "B"]) {
        await page.click(`input[name="edition"][value="${edition}"]`);
        const times = [];
        for (let run = 0; run <= runs; run++) {  // the first run warms the worker up
          if (run > 0) await page.click("#convert");
          await page.waitForFunction(() => document.getElementById("status").dataset.convertMs &&
            document.getElementById("progress-label").textContent.startsWith("All"), { polling: 5, timeout: 60000 });
          const ms = await page.$eval("#status", (status) => {
            const value = Number(status.dataset.convertMs);
            delete status.dataset.convertMs;
            return value;
          });
          if (run > 0) times.push(ms);
        }
        results[`${picture}-${edition}`] = summary(times);
      }
    }
    // The live answer as a user gets it: the page's own default threads.
    const livePage = await browser.newPage();
    const liveThreads = process.env.TESSALINE_PAGE_THREADS;
    await livePage.goto(`http://127.0.0.1:${server.address().port}/${liveThreads ? `?threads=${liveThreads}` : ""}`);
    await livePage.waitForFunction(() => document.body.dataset.ready === "1", { timeout: 60000 });
    results.liveProcessors = liveThreads ? `?threads=${liveThreads}` :
      `its default threads, ${await livePage.evaluate(() => navigator.hardwareConcurrency)} processors seen`;
    results.live = await timeLive(livePage);
  } finally {
    await browser.close();
    server.close();
  }
  return results;
}

// From a change to its result shown, measured in the page.
function changeToResult(page, change) {
  return page.evaluate(async (change) => {
    const start = performance.now();
    if (change.slider) {
      const slider = document.getElementById(change.slider);
      slider.value = String(change.value);
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    } else {
      document.getElementById("picture").dispatchEvent(new KeyboardEvent("keydown", { key: change.key, bubbles: true }));
    }
    const done = () => document.getElementById("progress-label").textContent.startsWith("All") &&
      document.getElementById("command").textContent === document.body.dataset.resultCommand &&
      document.querySelector("#all-files a[href]");
    while (!done()) await new Promise((resolve) => setTimeout(resolve, 2));
    return performance.now() - start;
  }, change);
}

async function timeLive(page) {
  const live = {};
  const waitIdle = () => page.waitForFunction(() => document.getElementById("progress-label").textContent.startsWith("All") &&
    document.getElementById("command").textContent === document.body.dataset.resultCommand, { polling: 5, timeout: 60000 });
  for (const picture of ["tissue", "coffee"]) {
    const png = path.join(scratch, `${picture}.png`);
    await (await page.$("#file")).uploadFile(png);
    await waitIdle();
    const times = [];
    for (let run = 0; run < runs; run++) times.push(await changeToResult(page, { slider: "brightness", value: run % 2 ? 10 : 20 }));
    live[`${picture}, brightness slider`] = summary(times);
    await page.click("#reset");
    await waitIdle();
  }
  const [width, height] = [1920, 1080];
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < rgb.length; i++) rgb[i] = (i * 2654435761) >>> 24 ^ (i / 5760) & 255;
  const photo = path.join(scratch, "photo.png");
  fs.writeFileSync(photo, encodePng(width, height, rgb));
  await (await page.$("#file")).uploadFile(photo);
  await waitIdle();
  const times = [];
  for (let run = 0; run < runs; run++) times.push(await changeToResult(page, { key: run % 2 ? "ArrowLeft" : "ArrowRight" }));
  live["1920 x 1080 noise photo, crop moved"] = summary(times);
  return live;
}

const format = (ms) => (ms / 1000).toFixed(3);
function printLive(results) {
  console.log("\nThe page's live answer (" + (results.liveProcessors) +
    "), seconds from the change to the result shown: best / median\n");
  console.log("| change | seconds |\n|---|---|");
  for (const [change, times] of Object.entries(results.live))
    console.log(`| ${change} | ${format(times.best)} / ${format(times.median)} |`);
}
if (process.argv[3] === "threads") {
  await printPageThreads();
  fs.rmSync(scratch, { recursive: true, force: true });
  process.exit(0);
}
if (process.argv[3] === "live") {
  const live = await timePage({ liveOnly: true });
  printLive(live);
  fs.rmSync(scratch, { recursive: true, force: true });
  process.exit(0);
}
const page = await timePage();
console.log(`${runs} runs each, seconds: best / median; the ratios of the best times\n`);
const plainHeads = plainFolder ? [" native, no AVX2 |", "---|", " page / no AVX2 |", "---|"] : ["", "", "", ""];
console.log(`| picture | edition | native |${plainHeads[0]} node program | page | page / native |${plainHeads[2]}`);
console.log(`|---|---|---|${plainHeads[1]}---|---|---|${plainHeads[3]}`);
for (const picture of pictures) {
  for (const edition of ["A", "B"]) {
    const native = timeProgram(programs.native[edition], picture);
    const node = timeProgram(programs.node[edition], picture);
    const inPage = page[`${picture}-${edition}`];
    const plain = plainFolder && timeProgram(programs.plain[edition], picture);
    const pair = (times) => `${format(times.best)} / ${format(times.median)}`;
    console.log(`| ${picture} | ${edition} | ${pair(native)} |${plain ? ` ${pair(plain)} |` : ""} ` +
      `${pair(node)} | ${pair(inPage)} | ${(inPage.best / native.best).toFixed(2)}× |` +
      `${plain ? ` ${(inPage.best / plain.best).toFixed(2)}× |` : ""}`);
  }
}
printLive(page);
await printPageThreads();
fs.rmSync(scratch, { recursive: true, force: true });
