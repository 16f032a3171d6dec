// The emulator test: for each case, makes the program with tessaline-prg,
// runs it in the VICE xvic core, and compares the captured frame with the
// picture the screen data gives, in VIC colour numbers.  Passes when no
// picture pixel differs.
//
//   node emulator_test.cjs CORE pal|ntsc TESSALINE_PRG FIXTURE WORK CASE...
//
// A CASE is a folder of screen data files, or "worst" for the worst-case
// screen that FIXTURE writes.  The frames are kept in WORK as
// <case>-<standard>.png.  Without the core the test says SKIPPED and passes.
'use strict';
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const {capture} = require('./vic20_capture.cjs');
const {decodePng, ORIGIN, FRAMES} = require('./frames.cjs');

const [core, standard, prgTool, fixture, work, ...cases] = process.argv.slice(2);
const WIDTH = 168;
const HEIGHT = 160;

// VICE's palettes, colour numbers 0-15; NTSC's measured by showing each colour.
const PALETTES = {
  pal: ['000000', 'ffffff', '8b3518', '78d1ff', 'aa43a9', '63d17d', '4f2ea9', 'd1e75b',
        'ab7616', 'e2b5b1', 'd5a1c2', 'bdf8de', 'd3aafb', 'c0efa1', 'a2a3d9', 'fef5be'],
  ntsc: ['000000', 'ffffff', '6b381b', '95c8e5', '8a5062', '76b09e', '372e6b', 'd1da9d',
         '916e3e', 'e4ae98', 'd59a9c', 'b3eeec', 'd3a8d5', 'bde8bb', '8096ce', 'fff2ba'],
};
// The number of picture pixels whose frame colour is not the expected one.
function differingPixels(frame, expected) {
  const numbers = new Map(PALETTES[standard].map((hex, n) => [hex, n]));
  const [left, top] = ORIGIN[standard];
  let differing = 0;
  for (let y = 0; y < HEIGHT; ++y) {
    for (let x = 0; x < WIDTH; ++x) {
      const want = expected[y * WIDTH + x];
      const shown = [0, 1].map((half) => numbers.get(frame.rgb(left + 2 * x + half, top + y)));
      if (shown[0] !== want || shown[1] !== want) ++differing;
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
  for (const given of cases) {
    const name = given === 'worst' ? 'worst' : path.basename(given);
    let folder = given;
    if (given === 'worst') {
      folder = path.join(work, 'worst');
      fs.mkdirSync(folder, {recursive: true});
      execFileSync(fixture, ['worst', folder]);
    }
    const stem = path.join(work, `${name}-${standard}`);
    execFileSync(fixture, ['colours', folder, `${stem}.colours`]);
    execFileSync(prgTool, [...(standard === 'ntsc' ? ['--ntsc'] : []), folder, '-o', `${stem}.prg`]);
    const png = await capture(core, standard, FRAMES, fs.readFileSync(`${stem}.prg`));
    fs.writeFileSync(`${stem}.png`, png);
    const differing = differingPixels(decodePng(png), fs.readFileSync(`${stem}.colours`));
    console.log(`${name} ${standard}: ${differing} of ${WIDTH * HEIGHT} picture pixels differ`);
    if (differing !== 0) ++failed;
  }
  return failed === 0 ? 0 : 1;
}

main().then((status) => process.exit(status), (error) => {
  console.error(String((error && error.stack) || error));
  process.exit(1);
});
