// The emulator palette test: converts each picture with tessaline-convert and
// the emulator's own palette for the standard (vice-pal or vice-ntsc), runs
// the picture.prg it writes in the VICE xvic core, and compares the frame's
// RGB with preview.png pixel for pixel.  Passes when no picture pixel
// differs: what the preview shows is what the emulator shows.
//
//   node palette_test.cjs CORE pal|ntsc TESSALINE_CONVERT WORK PICTURE...
//
// The outputs and frames are kept in WORK as <picture>-<standard>/ and
// <picture>-<standard>.png.  Without the core the test says SKIPPED and passes.
'use strict';
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const {capture} = require('./vic20_session.cjs');
const {decodePng, ORIGIN, FRAMES} = require('./frames.cjs');

const [core, standard, convertTool, work, ...pictures] = process.argv.slice(2);
const WIDTH = 168;
const HEIGHT = 160;

function differingPixels(frame, preview) {
  const [left, top] = ORIGIN[standard];
  let differing = 0;
  for (let y = 0; y < HEIGHT; ++y) {
    for (let x = 0; x < WIDTH; ++x) {
      const want = preview.rgb(x, y);
      if (frame.rgb(left + 2 * x, top + y) !== want ||
          frame.rgb(left + 2 * x + 1, top + y) !== want) {
        ++differing;
      }
    }
  }
  return differing;
}

async function main() {
  const coreFiles = ['vice_xvic_libretro.js', 'vice_xvic_libretro.wasm'];
  if (!coreFiles.every((file) => fs.existsSync(path.join(core, file)))) {
    console.log(`SKIPPED: no emulator core in ${core} (tests/emulator/fetch_core.sh fetches it)`);
    return 0;
  }
  fs.mkdirSync(work, {recursive: true});
  let failed = 0;
  for (const picture of pictures) {
    const stem = path.join(work, `${path.parse(picture).name}-${standard}`);
    fs.rmSync(stem, {recursive: true, force: true});
    execFileSync(convertTool, ['-q', '--palette', `vice-${standard}`,
      ...(standard === 'ntsc' ? ['--ntsc'] : []), '-o', stem, picture]);
    const png = await capture(core, standard, FRAMES, fs.readFileSync(path.join(stem, 'picture.prg')));
    fs.writeFileSync(`${stem}.png`, png);
    const preview = decodePng(fs.readFileSync(path.join(stem, 'preview.png')));
    const differing = differingPixels(decodePng(png), preview);
    console.log(`${path.basename(picture)} vice-${standard}: ${differing} of ${WIDTH * HEIGHT} ` +
                'picture pixels differ from preview.png');
    if (differing !== 0) ++failed;
  }
  return failed === 0 ? 0 : 1;
}

main().then((status) => process.exit(status), (error) => {
  console.error(String((error && error.stack) || error));
  process.exit(1);
});
