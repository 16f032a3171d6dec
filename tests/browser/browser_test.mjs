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
const [nativeA, nativeB, nativePrg] = ["tessaline", "tessaline-b", "tessaline-prg"].map((name) =>
  path.join(nativeFolder, name));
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

async function openPage(run) {
  let puppeteer;
  try {
    puppeteer = (await import("puppeteer-core")).default;
  } catch {
    skip("puppeteer-core is not installed (npm ci in tests/browser)");
  }
  const chromium = findChromium();
  if (!chromium) skip("no chromium on PATH (or in CHROMIUM)");
  const server = await serve(path.resolve(site));
  const profile = path.join(scratch, "profile");
  const browser = await launchChromium(puppeteer, chromium, profile);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1366, height: 900 });
    const problems = [];
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
    const downloads = path.join(scratch, "downloads");
    fs.mkdirSync(downloads);
    const cdp = await browser.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior",
      { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await run({ page, cdp, downloads });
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

// Waits until the page has a result for the conversion it shows, or an error.
async function waitForResult(page, timeout = 60000) {
  await page.waitForFunction(() => {
    const label = document.getElementById("progress-label").textContent;
    return (label.startsWith("All") && !document.getElementById("download-groups").hidden &&
      document.querySelector("#all-files a")) || !document.getElementById("error").hidden;
  }, { timeout, polling: 50 });
  return page.$eval("#error", (error) => (error.hidden ? "" : error.textContent));
}

// Clicks every download link and returns the downloaded files by name.
async function downloadAll(page, cdp, downloads) {
  for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name));
  const names = await page.$$eval(".downloads a", (links) => links.map((link) => link.download));
  for (const name of names) {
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
          for (const [name, standard] of [[`${picture}.prg`, []], [`${picture}-ntsc.prg`, ["--ntsc"]]]) {
            const program = path.join(scratch, name);
            spawnSync(nativePrg, [...standard, path.join(scratch, "native", `${picture}-${edition}`), "-o", program]);
            check(sameBytes(files[name], fs.readFileSync(program)), `${picture} ${edition}: ${name} differs`);
          }
          check(files[`${picture}.zip`].includes(Buffer.from(`${picture}/bitmap.bin`)), "zip without the bitmap");
        }
        await screenshot(page, picture);
      }
    });
  },

  // A 1920 x 1080 photo-like picture converts; the page centre-crops it and
  // the crop moves with the keyboard and by dragging.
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
      // Dragging the picture to the left moves the crop to the right.
      const box = await (await page.$("#picture")).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 - 200, box.y + box.height / 2, { steps: 5 });
      await page.mouse.up();
      await page.waitForFunction(() => document.getElementById("progress-label").textContent.startsWith("Cell"));
      check(!(await waitForResult(page)), "photo: dragged crop failed");
      const dragged = parsePpm((await downloadAll(page, cdp, downloads))["picture.ppm"]);
      check(dragged.rgb[0] > moved.rgb[0] + 5, `photo: crop did not follow the drag (${dragged.rgb[0]})`);
      await screenshot(page, "photo");
    });
  },

  // Files that are no picture, or too large a one, give a message in words
  // and no conversion; dropping a file works as choosing one.
  // The bundled palettes and a palette file: the page's preview is native
  // tessaline-convert's with that palette, and a file that is no palette is
  // refused naming its line.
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
    await openPage(async ({ page }) => {
      await choose(page, png);
      check(!(await waitForResult(page)), "gradient A failed");
      // A palette file is read before its conversion starts: the status tells when it has.
      const started = (words) => page.waitForFunction((words) =>
        document.getElementById("status").textContent.includes(words), { polling: 50 }, words);
      const runs = [
        [async () => setEdition(page, "vice-pal"), "palette vice-pal", "vice-pal"],
        [async () => (await page.$("#palette-file")).uploadFile(vpl), "palette ntsc.vpl", "vice-ntsc"],
      ];
      for (const [pick, words, palette] of runs) {
        await pick();
        await started(words);
        const error = await waitForResult(page);
        check(!error, `${palette}: ${error}`);
        const status = await page.$eval("#status", (status) => status.textContent);
        check(status.includes(words), `${palette}: status "${status}"`);
        const shown = Buffer.from(await page.$eval("#preview", (canvas) => Array.from(
          canvas.getContext("2d").getImageData(0, 0, 200, 160).data.filter((_, i) => i % 4 !== 3))));
        check(sameBytes(shown, nativePreview(palette)), `${palette}: the preview is not tessaline-convert's`);
      }
      await (await page.$("#palette-file")).uploadFile(broken);
      await started("palette broken.gpl");
      const error = await waitForResult(page);
      check(error.includes("broken.gpl, line 3: not a colour's numbers: 'x'"), `broken palette: "${error}"`);
    });
  },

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
    const huge = path.join(scratch, "huge.png");
    fs.writeFileSync(huge, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
      pngChunk("IHDR", header), pngChunk("IDAT", zlib.deflateSync(Buffer.alloc(60001))),
      pngChunk("IEND", Buffer.alloc(0))]));
    await openPage(async ({ page }) => {
      const table = [
        [broken, "choose", /“broken\.png” is not a picture this browser can read/],
        [text, "drop", /“notes\.txt” is not a picture this browser can read/],
        [huge, "choose", /“huge\.png” is too large: 20000 × 20000 pixels/],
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
  // conversion can be cancelled, and the next one still runs.
  async page_progress_and_cancel() {
    const picture = pictures()[0];
    const { width, height, rgb } = parsePpm(fs.readFileSync(path.join(dataFolder, `${picture}.ppm`)));
    const png = path.join(scratch, `${picture}.png`);
    fs.writeFileSync(png, encodePng(width, height, rgb));
    await openPage(async ({ page }) => {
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
      check(!(await waitForResult(page)), "conversion after cancel failed");
    });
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
