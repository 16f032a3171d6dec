// The WebAssembly build against the native program, and the page in headless
// Chromium.  One case per run:
//
//   node browser_test.mjs CASE WEB_BUILD NATIVE DATA [SCREENSHOTS]
//
// CASE is one of the names in CASES below; WEB_BUILD is the web preset's
// build folder (its web/ and node/), NATIVE the folder of the native
// tessaline, tessaline-b and tessaline-prg, DATA the folder of the bundled
// pictures; the page cases leave screenshots in SCREENSHOTS when it is given.
// Exit status 0 passed, 1 failed, 77 skipped (no web build, no chromium, or
// puppeteer-core not installed with npm ci).  With TESSALINE_REQUIRE_BROWSER=1
// (as CI sets it) a missing piece fails instead.

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

import { decodePng, encodePng, findChromium, launchChromium, parsePpm, pngChunk, serve } from "./support.mjs";

const SKIP = 77;
const [caseName, ...folders] = process.argv.slice(2);
const [webBuild, nativeFolder, dataFolder, screenshots] = folders.map((folder) => path.resolve(folder));
const [nativeA, nativeB, nativePrg, nativeConvert] =
  ["tessaline", "tessaline-b", "tessaline-prg", "tessaline-convert"].map((name) => path.join(nativeFolder, name));
const site = path.join(webBuild, "web");
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tessaline-browser-"));
const SCREEN_FILES = ["bitmap.bin", "colour.bin", "900e.bin", "900f.bin"];

function skip(reason) {
  const required = process.env.TESSALINE_REQUIRE_BROWSER === "1";
  console.log(`${required ? "FAILED" : "SKIPPED"}: ${reason}`);
  fs.rmSync(scratch, { recursive: true, force: true });
  process.exit(required ? 1 : SKIP);
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const pictures = () =>
  fs.readdirSync(dataFolder).filter((name) => name.endsWith(".ppm")).map((name) => name.slice(0, -4));

// ---- The native program and the node program ----

// Runs `program INPUT preview` in a fresh folder: its exit status and files.
function runConverter(command, input, folder) {
  fs.mkdirSync(folder, { recursive: true });
  const run = spawnSync(command[0], [...command.slice(1), input, "preview"], { cwd: folder });
  const files = {};
  for (const name of fs.readdirSync(folder)) files[name] = fs.readFileSync(path.join(folder, name));
  return { status: run.status, files, stderr: run.stderr.toString() };
}

function sameBytes(a, b) {
  return a !== undefined && b !== undefined && Buffer.compare(a, b) === 0;
}

const nativeResults = new Map();
function native(picture, edition) {
  const key = `${picture}-${edition}`;
  if (!nativeResults.has(key))
    nativeResults.set(key, runConverter([edition === "A" ? nativeA : nativeB],
      path.join(dataFolder, picture), path.join(scratch, "native", key)));
  return nativeResults.get(key);
}

// ---- The page ----

// A url opens another address; at, another file of the site (neither waits
// for the page to start); query goes after the site's address.
async function openPage(run, { isolate = true, viewport = { width: 1366, height: 900 }, url = null, at = null,
  query = "", prepare = null } = {}) {
  let puppeteer;
  try {
    puppeteer = (await import("puppeteer-core")).default;
  } catch {
    skip("puppeteer-core is not installed (npm ci in tests/browser)");
  }
  const chromium = findChromium();
  if (!chromium) skip("no chromium on PATH (or in CHROMIUM)");
  const server = await serve(path.resolve(site), { isolate });
  const profile = path.join(scratch, "profile");
  const browser = await launchChromium(puppeteer, chromium, profile);
  try {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    const problems = [];
    page.on("pageerror", (error) => problems.push(String(error)));
    // (A file of the site opened alone has no icon: the browser's look for
    // /favicon.ico is no problem of the page's.)
    page.on("console", (message) => message.type() === "error" &&
      !(message.location().url || "").endsWith("/favicon.ico") && problems.push(message.text()));
    const downloads = path.join(scratch, "downloads");
    fs.mkdirSync(downloads, { recursive: true });
    const cdp = await browser.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior",
      { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
    if (prepare) await page.evaluateOnNewDocument(prepare);
    await page.goto(url || `http://127.0.0.1:${server.address().port}/${at || ""}${query}`);
    if (!url && !at) await waitForReady(page);
    await run({ page, cdp, downloads, server });
    check(problems.length === 0, `errors in the page: ${problems.join("; ")}`);
  } finally {
    await browser.close();
    server.close();
  }
}

async function screenshot(page, name) {
  if (!screenshots) return;
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, `${name}.png`), fullPage: true });
}

async function choose(page, file) {
  const input = await page.$("#file");
  await input.uploadFile(file);
}

async function setEdition(page, edition) {
  await page.click(`input[name="edition"][value="${edition}"]`);
}

// Waits until the page has started its workers (after the one reload that
// puts it under its service worker on a first visit).
async function waitForReady(page) {
  await page.waitForFunction(() => document.body.dataset.ready === "1" ||
    !document.getElementById("notice").hidden, { timeout: 60000, polling: 50 });
  const notice = await page.$eval("#notice", (notice) => (notice.hidden ? "" : notice.textContent));
  check(!notice, `the page did not start: ${notice}`);
}

// Waits until the page has a result for the settings it shows (the command
// line shown is the result's), with its downloads on, or an error.
async function waitForResult(page, timeout = 60000) {
  await page.waitForFunction(() => {
    const label = document.getElementById("progress-label").textContent;
    return (label.startsWith("All") && !document.getElementById("download-groups").hidden &&
      document.querySelector("#all-files a[href]") &&
      document.getElementById("command").textContent === document.body.dataset.resultCommand) ||
      !document.getElementById("error").hidden;
  }, { timeout, polling: 50 });
  return page.$eval("#error", (error) => (error.hidden ? "" : error.textContent));
}

// Clicks every download link and returns the downloaded files by name.
// Chromium drops a page's downloads beyond 10 a second: the clicks keep
// within that.
const clickTimes = [];
async function downloadAll(page, cdp, downloads) {
  for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name));
  const names = await page.$$eval(".downloads a[href]", (links) => links.map((link) => link.download));
  for (const name of names) {
    const wait = clickTimes.length < 10 ? 0 : clickTimes.at(-10) + 1100 - Date.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    clickTimes.push(Date.now());
    const done = new Promise((resolve, reject) => {
      const listener = (event) => {
        if (event.state === "inProgress") return;
        cdp.off("Browser.downloadProgress", listener);
        if (event.state === "completed") resolve();
        else reject(new Error(`download of ${name} ${event.state}`));
      };
      cdp.on("Browser.downloadProgress", listener);
    });
    await page.click(`.downloads a[download="${name}"]`);
    await done;
  }
  const files = {};
  for (const name of names) files[name] = fs.readFileSync(path.join(downloads, name));
  return files;
}

// The result shown was converted on the threads the page was asked for, as
// the status says.
async function expectThreads(page, label, wanted) {
  const [threads, status] = await page.evaluate(() => [
    Number(document.getElementById("status").dataset.threads),
    document.getElementById("status").textContent]);
  check(threads === wanted, `${label}: converted on ${threads} threads, not ${wanted}`);
  check(status.includes(wanted > 1 ? `on ${wanted} threads` : "on 1 thread"), `${label}: status "${status}"`);
}

// The threads the page converts on unless its address asks: one per
// processor, up to eight, on a cross-origin isolated page.
function defaultThreads(page) {
  return page.evaluate(() => Math.min(navigator.hardwareConcurrency || 1, 8));
}

// Counts, in the page, the converter workers started, the workers ended, the
// conversions asked of converter workers and those stopped in their worker
// (window.converterWorkers, workersEnded, conversionsAsked, conversionsStopped).
function countWorkers() {
  const Plain = self.Worker;
  window.converterWorkers = 0;
  window.workersEnded = 0;
  window.conversionsAsked = 0;
  window.conversionsStopped = 0;
  self.Worker = class extends Plain {
    constructor(url, options) {
      super(url, options);
      if (!String(url).startsWith("worker.js")) return;
      window.converterWorkers++;
      this.addEventListener("message", (event) => event.data.type === "stopped" && window.conversionsStopped++);
    }
    terminate() {
      window.workersEnded++;
      super.terminate();
    }
    postMessage(message, transfer) {
      if (message && message.rgb) window.conversionsAsked++;
      super.postMessage(message, transfer);
    }
  };
}

// Runs one conversion in a converter worker (worker.js?threads=N) started
// from a document of the site: its "done" message, or the reason it failed.
function workerConvert(page, rgb, edition, threads) {
  return page.evaluate(async (rgb, edition, threads) => {
    const worker = new Worker(`/worker.js?threads=${threads}`);
    const bytes = Uint8Array.from(atob(rgb), (c) => c.charCodeAt(0));
    const answer = await new Promise((resolve) => {
      worker.onmessage = (event) => event.data.type !== "line" && resolve(event.data);
      worker.onerror = (event) => resolve({ type: "failed", reason: event.message });
      worker.postMessage({ id: 1, rgb: bytes.buffer, palette: edition.toLowerCase(),
        adjustments: { brightness: 0, contrast: 0, saturation: 0, gamma: 100 } }, [bytes.buffer]);
    });
    worker.terminate();
    if (answer.type !== "done") return answer;
    let text = "";
    const files = {};
    for (const file of answer.files) {
      text = "";
      for (const byte of file.bytes) text += String.fromCharCode(byte);
      files[file.name] = btoa(text);
    }
    return { ...answer, files };
  }, rgb.toString("base64"), edition, threads);
}

// ---- Pictures made for the tests, and tessaline-convert on them ----

// A photo-like picture: smooth colour, texture and fine noise, the same every run.
function photoRgb(width, height) {
  const rgb = Buffer.alloc(width * height * 3);
  let seed = 12345;
  const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 24) - 128;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 3;
      const texture = 40 * Math.sin(x / 3.1) * Math.cos(y / 4.7);
      rgb[at] = Math.max(0, Math.min(255, (x * 255) / width + texture + noise() / 8));
      rgb[at + 1] = Math.max(0, Math.min(255, (y * 255) / height - texture + noise() / 8));
      rgb[at + 2] = Math.max(0, Math.min(255, 128 + 100 * Math.sin((x * x + y * y) / 9000) + noise() / 6));
    }
  }
  return rgb;
}

let vipsForTests = null;
async function nodeVips() {
  if (!vipsForTests) {
    const module = await import(path.join(webBuild, "libraries/node_modules/wasm-vips/lib/vips-node.mjs"));
    vipsForTests = await module.default({ dynamicLibraries: [] });
  }
  return vipsForTests;
}

async function photoJpeg(width = 640, height = 480) {
  const vips = await nodeVips();
  const image = vips.Image.newFromMemory(photoRgb(width, height), width, height, 3, "uchar");
  const jpeg = Buffer.from(image.writeToBuffer(".jpg", { Q: 85 }));
  image.delete();
  return jpeg;
}

const coffeeRgb = () => parsePpm(fs.readFileSync(path.join(dataFolder, "coffee.ppm"))).rgb;

// The 16-bit samples of an 8-bit picture, each v as 257 v plus a little that
// the 8-bit picture does not hold.
function sixteenBit(rgb) {
  const deep = Buffer.alloc(rgb.length * 2);
  for (let i = 0; i < rgb.length; i++) deep.writeUInt16BE(Math.min(65535, rgb[i] * 257 + (i * 37) % 200), 2 * i);
  return deep;
}

// The fixtures the page and tessaline-convert both read: name, bytes.
async function fixture(kind) {
  const gamma = Buffer.alloc(4);
  gamma.writeUInt32BE(45455, 0);
  const white = [31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000];
  const chrm = Buffer.alloc(32);
  white.forEach((value, index) => chrm.writeUInt32BE(value, 4 * index));
  switch (kind) {
    case "jpeg": return ["photo.jpg", await photoJpeg()];
    case "gama": return ["gama.png", encodePng(168, 160, coffeeRgb(), { chunks: [["gAMA", gamma], ["cHRM", chrm]] })];
    case "deep": return ["deep.png", encodePng(300, 200, sixteenBit(photoRgb(300, 200)), { depth: 16 })];
    case "pgm": {
      const grey = Buffer.from(photoRgb(200, 150).filter((_, i) => i % 3 === 1));
      return ["grey.pgm", Buffer.concat([Buffer.from("P5\n200 150\n255\n"), grey])];
    }
    case "big": return ["big.png", encodePng(1920, 1080, photoRgb(1920, 1080))];
    case "pam": {
      // RGB with alpha falling from opaque at the left to clear at the right.
      const rgb = photoRgb(200, 150);
      const rgba = Buffer.alloc(200 * 150 * 4);
      for (let i = 0; i < 200 * 150; i++) {
        rgb.copy(rgba, 4 * i, 3 * i, 3 * i + 3);
        rgba[4 * i + 3] = 255 - Math.round(((i % 200) * 255) / 199);
      }
      return ["clear.pam", Buffer.concat([Buffer.from("P7\nWIDTH 200\nHEIGHT 150\nDEPTH 4\nMAXVAL 255\n" +
        "TUPLTYPE RGB_ALPHA\nENDHDR\n"), rgba])];
    }
    case "pam16": {
      const grey = sixteenBit(Buffer.from(photoRgb(180, 170).filter((_, i) => i % 3 === 0)));
      return ["deep.pam", Buffer.concat([Buffer.from("P7\nWIDTH 180\nHEIGHT 170\nDEPTH 1\nMAXVAL 65535\n" +
        "TUPLTYPE GRAYSCALE\nENDHDR\n"), grey])];
    }
    default: throw new Error(`no fixture ${kind}`);
  }
}

// Runs the command line the page shows on the same file (in the folder cwd,
// where a palette file it names is): its folder's files.
function runShownCommand(command, file, folder, cwd = scratch) {
  const words = command.split(" ");
  check(words[0] === "tessaline-convert" && words.at(-3) === "-o", `unexpected command: ${command}`);
  const args = [...words.slice(1, -2), folder, file];
  const run = spawnSync(nativeConvert, ["-q", ...args], { cwd });
  check(run.status === 0, `${command}: exit ${run.status}: ${run.stderr}`);
  const files = {};
  for (const name of fs.readdirSync(folder)) files[name] = fs.readFileSync(path.join(folder, name));
  return files;
}

// The page's downloads against tessaline-convert's files for its command line.
async function expectSameAsCommandLine(page, cdp, downloads, label, file) {
  const command = await page.$eval("#command", (code) => code.textContent);
  const files = await downloadAll(page, cdp, downloads);
  const theirs = runShownCommand(command, file, path.join(scratch, "cli", label));
  const base = command.split(" ").at(-2);
  for (const name of [...SCREEN_FILES, "picture.ppm"])
    check(sameBytes(files[name], theirs[name]), `${label}: ${name} differs from ${command}`);
  check(sameBytes(files[`${base}.prg`], theirs["picture.prg"]), `${label}: ${base}.prg differs`);
  check(sameBytes(decodePng(files["preview.png"]).rgb, decodePng(theirs["preview.png"]).rgb),
    `${label}: preview.png differs`);
  check(files[`${base}.zip`].includes(Buffer.from(`${base}/picture.ppm`)), `${label}: no ${base}.zip`);
  // The disk images are tessaline-prg's for the page's screen files, each
  // holding its program under the name of its image (PAL, NTSC), in the zip too.
  const screen = path.join(scratch, "screen", label);
  fs.mkdirSync(screen, { recursive: true });
  for (const name of SCREEN_FILES) fs.writeFileSync(path.join(screen, name), files[name]);
  for (const [name, standard, disk] of [[`${base}.d64`, [], "pal.d64"], [`${base}-ntsc.d64`, ["--ntsc"], "ntsc.d64"]]) {
    const made = path.join(screen, disk);
    const run = spawnSync(nativePrg, ["--d64", ...standard, screen, "-o", made]);
    check(run.status === 0, `${label}: tessaline-prg --d64 ${standard}: ${run.stderr}`);
    check(sameBytes(files[name], fs.readFileSync(made)), `${label}: ${name} is not tessaline-prg's ${disk}`);
    check(files[`${base}.zip`].includes(Buffer.from(`${base}/${name}`)), `${label}: ${name} not in the zip`);
  }
  return { command, files };
}

async function setSlider(page, id, value) {
  await page.$eval(`#${id}`, (slider, value) => {
    slider.value = String(value);
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
}

// ---- The cases ----

const CASES = {
  // The node program is the native program, file for file and status for status.
  async node_equals_native() {
    for (const edition of ["A", "B"]) {
      const program = path.join(webBuild, "node", edition === "A" ? "tessaline.js" : "tessaline-b.js");
      for (const picture of pictures()) {
        const mine = runConverter([process.execPath, program], path.join(dataFolder, picture),
          path.join(scratch, "node", `${picture}-${edition}`));
        const theirs = native(picture, edition);
        check(mine.status === 0 && theirs.status === 0, `${picture} ${edition}: exit ${mine.status}`);
        const names = Object.keys(theirs.files).sort();
        check(names.join() === Object.keys(mine.files).sort().join(), `${picture} ${edition}: other files`);
        for (const name of names)
          check(sameBytes(mine.files[name], theirs.files[name]), `${picture} ${edition}: ${name} differs`);
        check(mine.stderr === theirs.stderr, `${picture} ${edition}: other progress lines`);
      }
    }
    // Failures: a missing picture, a picture of the wrong size, bad usage.
    fs.writeFileSync(path.join(scratch, "small.ppm"), Buffer.concat([Buffer.from("P6\n2 2\n255\n"),
      Buffer.alloc(12)]));
    for (const input of [path.join(scratch, "missing"), path.join(scratch, "small")]) {
      const mine = runConverter([process.execPath, path.join(webBuild, "node", "tessaline.js")], input,
        path.join(scratch, "fail-node", path.basename(input)));
      const theirs = runConverter([nativeA], input, path.join(scratch, "fail-native", path.basename(input)));
      check(mine.status === 1 && theirs.status === 1, `${input}: exit ${mine.status}, native ${theirs.status}`);
      check(Object.keys(mine.files).length === 0, `${input}: files written`);
    }
    const usage = spawnSync(process.execPath, [path.join(webBuild, "node", "tessaline.js"), "one"]);
    check(usage.status === 1, `one argument: exit ${usage.status}`);
  },

  // The bundled pictures as PNGs: every download equals the native program's
  // output, and picture.ppm is the bundled picture itself.
  async page_equals_native() {
    await openPage(async ({ page, cdp, downloads }) => {
      for (const picture of pictures()) {
        const { width, height, rgb } = parsePpm(fs.readFileSync(path.join(dataFolder, `${picture}.ppm`)));
        const png = path.join(scratch, `${picture}.png`);
        fs.writeFileSync(png, encodePng(width, height, rgb));
        await choose(page, png);
        for (const edition of ["A", "B"]) {
          await setEdition(page, edition);
          const error = await waitForResult(page);
          check(!error, `${picture} ${edition}: ${error}`);
          const status = await page.$eval("#status", (status) => status.textContent);
          check(status.includes(`edition ${edition}`), `${picture} ${edition}: status "${status}"`);
          await expectThreads(page, `${picture} ${edition}`, await defaultThreads(page));
          const files = await downloadAll(page, cdp, downloads);
          const theirs = native(picture, edition).files;
          for (const name of SCREEN_FILES)
            check(sameBytes(files[name], theirs[name]), `${picture} ${edition}: ${name} differs`);
          check(sameBytes(files["picture.ppm"], fs.readFileSync(path.join(dataFolder, `${picture}.ppm`))),
            `${picture}: picture.ppm is not the bundled picture`);
          const preview = decodePng(files["preview.png"]);
          const nativePreview = parsePpm(theirs["preview.ppm"]);
          check(preview.width === 200 && preview.height === 160, `${picture}: preview.png size`);
          check(sameBytes(preview.rgb, nativePreview.rgb), `${picture} ${edition}: preview.png differs`);
          for (const [name, standard] of [[`${picture}-${edition}.prg`, []], [`${picture}-${edition}-ntsc.prg`, ["--ntsc"]]]) {
            const program = path.join(scratch, name);
            spawnSync(nativePrg, [...standard, path.join(scratch, "native", `${picture}-${edition}`), "-o", program]);
            check(sameBytes(files[name], fs.readFileSync(program)), `${picture} ${edition}: ${name} differs`);
          }
          check(files[`${picture}-${edition}.zip`].includes(Buffer.from(`${picture}-${edition}/bitmap.bin`)),
            "zip without the bitmap");
        }
        await screenshot(page, picture);
      }
    });
  },

  // A 1920 x 1080 photo-like picture converts; the page centre-crops it and
  // the crop moves with the keyboard and by dragging, on the default threads.
  // Each move stops the running conversion in its worker, which converts the
  // next: one converter worker all along, and none ended.
  async page_converts_photo() {
    const [width, height] = [1920, 1080];
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const at = (y * width + x) * 3;
        rgb[at] = (x * 255) / width;
        rgb[at + 1] = (y * 255) / height;
        rgb[at + 2] = 128 + 127 * Math.sin((x * x + y * y) / 20000);
      }
    }
    const photo = path.join(scratch, "photo.png");
    fs.writeFileSync(photo, encodePng(width, height, rgb));
    await openPage(async ({ page, cdp, downloads }) => {
      await choose(page, photo);
      const error = await waitForResult(page);
      check(!error, `photo: ${error}`);
      const files = await downloadAll(page, cdp, downloads);
      SCREEN_FILES.forEach((name, index) =>
        check(files[name].length === [3360, 1680, 80, 80][index], `photo: ${name} is ${files[name].length} bytes`));
      // The middle of the picture was taken: its top left pixel is about
      // x = (1920 - 1134) / 2, y = 0 of the photo.
      const centred = parsePpm(files["picture.ppm"]);
      const expected = Math.round((((width - (height * 168) / 160) / 2) * 255) / width);
      check(Math.abs(centred.rgb[0] - expected) <= 3 && centred.rgb[1] <= 3,
        `photo: top left pixel ${centred.rgb[0]},${centred.rgb[1]}, expected about ${expected},0`);
      await page.focus("#picture");
      for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft", { delay: 0 });
      await page.keyboard.down("Shift");
      for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft");
      await page.keyboard.up("Shift");
      await page.waitForFunction(() => document.getElementById("progress-label").textContent.startsWith("Cell"));
      check(!(await waitForResult(page)), "photo: moved crop failed");
      const moved = parsePpm((await downloadAll(page, cdp, downloads))["picture.ppm"]);
      check(moved.rgb[0] < centred.rgb[0] - 5, `photo: crop did not move left (${moved.rgb[0]})`);
      // Dragging the picture to the left moves the crop to the right: four
      // drags, each started once the last one's conversion runs (it is
      // stopped when it has not ended by the next drag's end).
      const box = await (await page.$("#picture")).boundingBox();
      for (let drag = 0; drag < 4; drag++) {
        const asked = await page.evaluate(() => window.conversionsAsked);
        const x = box.x + box.width / 2 + 100 - 50 * drag;
        await page.mouse.move(x, box.y + box.height / 2);
        await page.mouse.down();
        await page.mouse.move(x - 50, box.y + box.height / 2, { steps: 2 });
        await page.mouse.up();
        await page.waitForFunction((asked) => window.conversionsAsked > asked &&
          document.getElementById("progress").value >= 1, { polling: 10 }, asked);
      }
      check(!(await waitForResult(page)), "photo: dragged crop failed");
      const dragged = parsePpm((await downloadAll(page, cdp, downloads))["picture.ppm"]);
      check(dragged.rgb[0] > moved.rgb[0] + 5, `photo: crop did not follow the drag (${dragged.rgb[0]})`);
      await expectThreads(page, "photo", await defaultThreads(page));
      const workers = await page.evaluate(() => [window.converterWorkers, window.workersEnded,
        window.conversionsStopped]);
      console.log(`photo: ${workers[2]} of 3 conversions stopped by the next drag`);
      check(workers[0] === 1 && workers[1] === 0,
        `photo: ${workers[0]} converter workers started, ${workers[1]} workers ended`);
      await screenshot(page, "photo");
    }, { prepare: countWorkers });
  },

  // The bundled palettes and a palette file: the page's preview is native
  // tessaline-convert's with that palette, its command line picks the palette
  // and repeats its files, the downloads are named for it, the read-outs give
  // its colours, the comparison is edition A's, and a file that is no palette
  // is refused naming its line.
  async page_palettes() {
    const convertTool = path.join(nativeFolder, "tessaline-convert");
    if (!fs.existsSync(convertTool)) skip("no tessaline-convert (libvips) to compare with");
    const source = path.join(dataFolder, "gradient.ppm");
    const { width, height, rgb } = parsePpm(fs.readFileSync(source));
    const png = path.join(scratch, "gradient.png");
    fs.writeFileSync(png, encodePng(width, height, rgb));
    const vpl = path.join(scratch, "ntsc.vpl");
    // The emulator's NTSC colours (as the emulator tests measure them), as VICE writes a palette.
    const colours = fs.readFileSync(path.join(dataFolder, "palettes", "vice-ntsc.txt"), "latin1");
    fs.writeFileSync(vpl, "# VICE Palette file\n" + colours.trim().split("\n")
      .map((line) => `${line.slice(1, 3)} ${line.slice(3, 5)} ${line.slice(5, 7)} 0\n`).join(""));
    const broken = path.join(scratch, "broken.gpl");
    fs.writeFileSync(broken, "GIMP Palette\n0 0 0\n1 2 x\n");
    const nativePreview = (palette) => {
      const folder = path.join(scratch, `convert-${palette}`);
      const run = spawnSync(convertTool, ["-q", "--palette", palette, "-o", folder, source]);
      check(run.status === 0, `tessaline-convert --palette ${palette} failed`);
      return decodePng(fs.readFileSync(path.join(folder, "preview.png"))).rgb;
    };
    await openPage(async ({ page, cdp, downloads }) => {
      await choose(page, png);
      check(!(await waitForResult(page)), "gradient A failed");
      // A palette file is read before its conversion starts: the status tells when it has.
      const started = (words) => page.waitForFunction((words) =>
        document.getElementById("status").textContent.includes(words), { polling: 50 }, words);
      const runs = [
        [async () => setEdition(page, "vice-pal"), "palette vice-pal", "vice-pal", "--palette vice-pal", "gradient-vice-pal"],
        [async () => (await page.$("#palette-file")).uploadFile(vpl), "palette ntsc.vpl", "vice-ntsc",
          "--palette ntsc.vpl", "gradient-ntsc"],
      ];
      for (const [pick, words, palette, option, base] of runs) {
        await pick();
        await started(words);
        const error = await waitForResult(page);
        check(!error, `${palette}: ${error}`);
        const status = await page.$eval("#status", (status) => status.textContent);
        check(status.includes(words), `${palette}: status "${status}"`);
        const shown = Buffer.from(await page.$eval("#preview", (canvas) => Array.from(
          canvas.getContext("2d").getImageData(0, 0, 200, 160).data.filter((_, i) => i % 4 !== 3))));
        check(sameBytes(shown, nativePreview(palette)), `${palette}: the preview is not tessaline-convert's`);
        // The command line picks the palette as the page did, and repeats every file (the
        // palette file where the page read it); the downloads carry the palette's name.
        const { command, files } = await expectSameAsCommandLine(page, cdp, downloads, palette, png);
        check(command.startsWith(`tessaline-convert ${option} `) && !command.includes("-e "), `${palette}: ${command}`);
        for (const name of [`${base}.zip`, `${base}.prg`, `${base}-ntsc.prg`, `${base}.d64`, `${base}-ntsc.d64`])
          check(files[name], `${palette}: no ${name} in ${Object.keys(files)}`);
        // The registers under the pointer are named in the palette's own colours.
        const colours = fs.readFileSync(path.join(dataFolder, "palettes", `${palette}.txt`), "latin1").trim().split("\n");
        await page.$eval("#preview", (preview) => preview.scrollIntoView());
        const box = await (await page.$("#preview")).boundingBox();
        const line = 40;
        await page.mouse.move(box.x + (box.width * 20) / 200, box.y + (box.height * (2 * line + 1)) / 160);
        const text = await page.$eval("#cell-info", (info) => info.textContent);
        const [register, value] = [files["900f.bin"][line], files["colour.bin"][line * 21 + 2]];
        check(text.includes(`background ${register >> 4} `) &&
          text.includes(`${colours[register >> 4].toLowerCase()})`) &&
          text.includes(`character colour ${value & 7} (`) && text.includes(`${colours[value & 7].toLowerCase()})`),
        `${palette}: the read-out "${text}" does not give the palette's colours`);
      }
      // Side by side: the comparison is edition A's for the same settings.
      await page.click("#compare");
      check(!(await waitForResult(page)), "comparison failed");
      const other = Buffer.from(await page.$eval("#preview-other", (canvas) => Array.from(
        canvas.getContext("2d").getImageData(0, 0, 200, 160).data.filter((_, i) => i % 4 !== 3))));
      check(sameBytes(other, nativePreview("a")), "the comparison is not edition A's preview");
      const caption = await page.$eval("#other-caption", (caption) => caption.textContent);
      check(caption.startsWith("Edition A"), `comparison caption: "${caption}"`);
      await screenshot(page, "palettes");
      // A broken file: refused in words, naming its line and showing what the line says.
      await (await page.$("#palette-file")).uploadFile(broken);
      await started("palette broken.gpl");
      const error = await waitForResult(page);
      check(error.includes("broken.gpl, line 3: not a colour's numbers: 'x'") && error.includes("Line 3 reads “1 2 x”"),
        `broken palette: "${error}"`);
      check(await page.$eval("#download-groups", (groups) => !groups.querySelector("a[href]")),
        "the downloads are on after a refused palette file");
    });
  },

  // Files that are no picture, or too large a one, give a message in words
  // and no conversion; dropping a file works as choosing one.
  async page_refuses_broken_files() {
    const broken = path.join(scratch, "broken.png");
    fs.writeFileSync(broken, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
      Buffer.from("this is no picture at all")]));
    const text = path.join(scratch, "notes.txt");
    fs.writeFileSync(text, "shopping list\n");
    // A valid header claiming 20000 x 20000 pixels.
    const header = Buffer.alloc(13);
    header.writeUInt32BE(20000, 0);
    header.writeUInt32BE(20000, 4);
    header.set([8, 2, 0, 0, 0], 8);
    // A JPEG cut off after 20,000 bytes: tessaline-convert refuses it too.
    const truncated = path.join(scratch, "cut.jpg");
    fs.writeFileSync(truncated, (await photoJpeg()).subarray(0, 20000));
    const cli = spawnSync(nativeConvert, ["-q", "-o", path.join(scratch, "cut"), truncated]);
    check(cli.status === 1 && /Premature end/.test(cli.stderr.toString()), `tessaline-convert took the cut JPEG`);
    const huge = path.join(scratch, "huge.png");
    fs.writeFileSync(huge, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
      pngChunk("IHDR", header), pngChunk("IDAT", zlib.deflateSync(Buffer.alloc(60001))),
      pngChunk("IEND", Buffer.alloc(0))]));
    await openPage(async ({ page }) => {
      const table = [
        [broken, "choose", /“broken\.png” is not a picture that can be read: \w/],
        [text, "drop", /“notes\.txt” is not a picture that can be read: \w/],
        [huge, "choose", /“huge\.png” is too large: 20000 × 20000 pixels/],
        [truncated, "choose", /“cut\.jpg” is not a picture that can be read: .*(Premature end|truncated)/i],
      ];
      for (const [file, how, expected] of table) {
        if (how === "choose") {
          await choose(page, file);
        } else {
          const bytes = [...fs.readFileSync(file)];
          await page.evaluate((bytes, name) => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(bytes)], name));
            document.getElementById("picture").dispatchEvent(
              new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
          }, bytes, path.basename(file));
        }
        await page.waitForFunction(() => !document.getElementById("error").hidden, { timeout: 20000 });
        const message = await page.$eval("#error", (error) => error.textContent);
        check(expected.test(message), `${path.basename(file)}: "${message}"`);
        check(await page.$eval("#download-groups", (groups) => getComputedStyle(groups).display === "none"),
          "downloads offered");
        await screenshot(page, path.basename(file));
      }
    });
  },

  // The progress bar steps through the 80 cell lines to the end; a
  // conversion can be cancelled, and the next one still runs, in the same
  // worker: on the default threads and on the one asked for by the address
  // (the module without threads).
  async page_progress_and_cancel() {
    const picture = "tissue";  // the slowest, so that Cancel comes while it runs
    const { width, height, rgb } = parsePpm(fs.readFileSync(path.join(dataFolder, `${picture}.ppm`)));
    const png = path.join(scratch, `${picture}.png`);
    fs.writeFileSync(png, encodePng(width, height, rgb));
    for (const query of ["", "?threads=1"]) await openPage(async ({ page }) => {
      await page.evaluate(() => {
        window.seenProgress = [];
        const bar = document.getElementById("progress");
        new MutationObserver(() => window.seenProgress.push(Number(bar.value)))
          .observe(bar, { attributes: true, attributeFilter: ["value"] });
      });
      await choose(page, png);
      check(!(await waitForResult(page)), "conversion failed");
      const seen = await page.evaluate(() => window.seenProgress);
      const steps = seen.filter((value, index) => index === 0 || value !== seen[index - 1]);
      check(steps.at(-1) === 80, `progress ended at ${steps.at(-1)}`);
      check(steps.every((value, index) => index === 0 || value > steps[index - 1]), `progress went back: ${steps}`);
      check(steps.length >= 40, `only ${steps.length} progress steps`);

      await page.click('input[name="edition"][value="B"]');
      await page.waitForFunction(() => document.getElementById("progress").value >= 5, { polling: 10 });
      await page.click("#cancel");
      const after = await page.evaluate(() => [document.getElementById("status").textContent,
        document.getElementById("progress").value, document.getElementById("cancel").disabled]);
      check(after[0] === "Conversion cancelled." && after[1] === 0 && after[2], `after cancel: ${after}`);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      check((await page.$eval("#progress", (bar) => bar.value)) === 0, "a cancelled conversion went on");
      await page.click("#convert");
      check(!(await waitForResult(page)), `${query}: conversion after cancel failed`);
      await expectThreads(page, query || "default", query ? 1 : await defaultThreads(page));
      const workers = await page.evaluate(() => [window.converterWorkers, window.workersEnded,
        window.conversionsStopped]);
      check(workers.join() === "1,0,1", `${query}: ${workers[0]} converter workers started, ` +
        `${workers[1]} workers ended, ${workers[2]} conversions stopped`);
    }, { query, prepare: countWorkers });
  },

  // The page reads pictures as tessaline-convert does: for each kind of file,
  // with and without a crop or adjustments, its downloads are the files of the
  // command line it shows.
  async page_equals_convert() {
    const table = [
      ["jpeg", "a JPEG photo", async () => {}],
      ["gama", "a PNG with gAMA and cHRM", async () => {}],
      ["deep", "a 16-bit PNG", async () => {}],
      ["pgm", "a grey PGM", async () => {}],
      ["pam", "a PAM with alpha", async () => {}],
      ["pam16", "a 16-bit grey PAM", async () => {}],
      ["big", "a photo, zoomed and its crop moved", async (page) => {
        await page.focus("#picture");
        for (const key of ["+", "+", "+", "ArrowLeft", "ArrowLeft", "ArrowUp"]) await page.keyboard.press(key);
      }],
      ["jpeg", "a JPEG with every adjustment", async (page) => {
        await setSlider(page, "brightness", 25);
        await setSlider(page, "contrast", -15);
        await setSlider(page, "saturation", 40);
        await setSlider(page, "gamma", 1.35);
      }],
      ["deep", "a 16-bit PNG padded, edition B", async (page) => {
        await page.select("#fit", "pad");
        await setEdition(page, "B");
      }],
    ];
    await openPage(async ({ page, cdp, downloads }) => {
      for (const [index, [kind, label, settle]] of table.entries()) {
        const [name, bytes] = await fixture(kind);
        const file = path.join(scratch, `${index}-${name}`);
        fs.writeFileSync(file, bytes);
        await page.click("#reset");
        await page.select("#fit", "crop");
        await setEdition(page, "A");
        await choose(page, file);
        check(!(await waitForResult(page)), `${label}: ${await waitForResult(page)}`);
        await settle(page);
        const error = await waitForResult(page);
        check(!error, `${label}: ${error}`);
        const { command } = await expectSameAsCommandLine(page, cdp, downloads, `${index}-${kind}`, file);
        if (label.includes("crop")) check(/--crop=\d+,\d+,\d+,\d+/.test(command), `${label}: ${command}`);
        if (label.includes("adjustment"))
          check(command.includes("--brightness=25 --contrast=-15 --saturation=40 --gamma=1.35"), command);
        await screenshot(page, `equals-${index}-${kind}`);
      }
    });
  },

  // A slider change converts again at once; while it runs, and after a
  // Cancel, the old result's downloads are off; the new ones carry the
  // edition in their names.  Both editions side by side, the cell overlay and
  // the registers under the pointer show the result's own numbers.
  async page_live_settings() {
    const png = path.join(scratch, "coffee.png");
    fs.writeFileSync(png, encodePng(168, 160, coffeeRgb()));
    await openPage(async ({ page, cdp, downloads }) => {
      await choose(page, png);
      check(!(await waitForResult(page)), "first conversion failed");
      await setSlider(page, "brightness", 30);
      await page.waitForFunction(() => document.getElementById("progress-label").textContent.startsWith("Cell"),
        { polling: 10 });
      check(await page.$eval("#download-groups", (groups) => !groups.querySelector("a[href]")),
        "the old downloads are on during the new conversion");
      check(!(await waitForResult(page)), "slider conversion failed");
      const { files } = await expectSameAsCommandLine(page, cdp, downloads, "bright", png);
      check(files["coffee-A.zip"] && files["coffee-A.prg"], `names: ${Object.keys(files)}`);

      // Cancel: the downloads stay off until the next result.
      await setSlider(page, "gamma", 1.5);
      check(await page.$eval("#download-groups", (groups) => !groups.querySelector("a[href]")),
        "the old downloads are on under the new settings");
      await page.waitForFunction(() => document.getElementById("progress-label").textContent.startsWith("Cell") &&
        document.getElementById("progress").value >= 3, { polling: 10 });
      await page.click("#cancel");
      check(await page.$eval("#download-groups", (groups) => !groups.querySelector("a[href]")),
        "downloads on after cancel");
      check(await page.$eval("#preview", (preview) => preview.classList.contains("stale")), "result not marked");
      await page.click("#convert");
      check(!(await waitForResult(page)), "conversion after cancel failed");
      await expectSameAsCommandLine(page, cdp, downloads, "gamma", png);

      // Both editions: the other preview is edition B's for the same settings.
      await page.click("#compare");
      check(!(await waitForResult(page)), "comparison failed");
      const theirs = runShownCommand((await page.$eval("#command", (c) => c.textContent)).replace("-e A", "-e B"),
        png, path.join(scratch, "cli", "other"));
      const other = await page.$eval("#preview-other", (canvas) =>
        Array.from(canvas.getContext("2d").getImageData(0, 0, 200, 160).data));
      const expected = decodePng(theirs["preview.png"]).rgb;
      check(other.every((value, i) => i % 4 === 3 || value === expected[(i >> 2) * 3 + (i % 4)]),
        "the other edition's preview is not edition B's");

      // The overlay, and the registers of the cell line under the pointer.
      await page.click("#overlay");
      check(await page.$eval("#overlay-layer", (layer) => !layer.hidden), "no overlay");
      const mine = await downloadAll(page, cdp, downloads);
      await page.$eval("#preview", (preview) => preview.scrollIntoView());
      const box = await (await page.$("#preview")).boundingBox();
      for (const line of [0, 37, 79]) {
        await page.mouse.move(box.x + (box.width * 44) / 200, box.y + (box.height * (2 * line + 1)) / 160);
        const text = await page.$eval("#cell-info", (info) => info.textContent);
        const hex = (n) => n.toString(16).padStart(2, "0").toUpperCase();
        const colour = mine["colour.bin"][line * 21 + 5];
        check(text.startsWith(`Cell line ${line} `) && text.includes(`$900F = $${hex(mine["900f.bin"][line])}`) &&
          text.includes(`$900E = $${hex(mine["900e.bin"][line])}`) &&
          text.includes(`Cell 5: ${colour & 8 ? "multicolour" : "hires"}`), `line ${line}: ${text}`);
      }
      await screenshot(page, "live");
    });
  },

  // On a plain static host (no isolation headers) the service worker makes
  // the page work; after the first visit it reloads and converts offline.
  async page_works_offline() {
    const png = path.join(scratch, "coffee.png");
    fs.writeFileSync(png, encodePng(168, 160, coffeeRgb()));
    await openPage(async ({ page, server }) => {
      check(await page.evaluate(() => self.crossOriginIsolated), "not isolated by the service worker");
      await choose(page, png);
      check(!(await waitForResult(page)), "first conversion failed");
      await expectThreads(page, "under the service worker", await defaultThreads(page));
      console.log(`first visit: ${server.served} bytes from the server`);
      server.down = true;
      await page.setOfflineMode(true);
      // Opened again as a person would (DevTools' own reload passes the
      // service worker by).
      await page.goto(page.url());
      await waitForReady(page);
      await choose(page, png);
      check(!(await waitForResult(page)), "offline conversion failed");
      await expectThreads(page, "offline", await defaultThreads(page));
      const manifest = await page.$eval('link[rel="manifest"]', (link) => link.href);
      check(manifest.endsWith("manifest.webmanifest"), "no manifest");
    }, { isolate: false });
  },

  // The converter worker asked for four threads runs them where the page is
  // cross-origin isolated and one (the module without threads) where it is
  // not, with the native program's bytes either way.
  async worker_threads_or_one() {
    const { rgb } = parsePpm(fs.readFileSync(path.join(dataFolder, "tissue.ppm")));
    for (const [isolate, wanted] of [[true, 4], [false, 1]]) {
      await openPage(async ({ page }) => {
        check(await page.evaluate(() => self.crossOriginIsolated) === isolate, `isolation is not ${isolate}`);
        for (const edition of ["A", "B"]) {
          const label = `${isolate ? "isolated" : "not isolated"}, edition ${edition}`;
          const answer = await workerConvert(page, rgb, edition, 4);
          check(answer.type === "done", `${label}: ${answer.reason}`);
          check(answer.threads === wanted, `${label}: ${answer.threads} threads, not ${wanted}`);
          const theirs = native("tissue", edition).files;
          for (const name of [...SCREEN_FILES, "preview.ppm"])
            check(sameBytes(Buffer.from(answer.files[name], "base64"), theirs[name]), `${label}: ${name} differs`);
        }
      }, { isolate, at: "icon.svg" });
    }
  },

  // Opened as a file, the page says at once what to do.
  async page_opened_as_file() {
    await openPage(async ({ page }) => {
      const notice = await page.$eval("#notice", (notice) => (notice.hidden ? "" : notice.textContent));
      check(/opened as a file/.test(notice) && /http\.server/.test(notice), `notice: "${notice}"`);
    }, { url: `file://${path.join(site, "index.html")}` });
  },

  // On a phone the result is at the top, as wide as the screen.
  async page_on_a_phone() {
    const png = path.join(scratch, "coffee.png");
    fs.writeFileSync(png, encodePng(168, 160, coffeeRgb()));
    await openPage(async ({ page }) => {
      await choose(page, png);
      check(!(await waitForResult(page)), "conversion failed");
      const box = await (await page.$("#preview")).boundingBox();
      check(box.y + box.height <= 844 && box.width >= 340, `preview at ${JSON.stringify(box)}`);
      await screenshot(page, "phone");
    }, { viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 } });
  },
};

try {
  if (!CASES[caseName]) throw new Error(`no case ${caseName}: ${Object.keys(CASES).join(", ")}`);
  if (!fs.existsSync(path.join(site, "tessaline-web.wasm"))) skip(`no web build in ${webBuild}`);
  await CASES[caseName]();
  console.log(`${caseName}: passed`);
} catch (error) {
  console.error(`${caseName}: FAILED: ${error.message}`);
  process.exitCode = 1;
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
