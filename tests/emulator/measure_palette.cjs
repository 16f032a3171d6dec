// Measures the emulator's own colours: shows a screen whose cell line n has
// background n % 16 (every pixel background) in the VICE xvic core, and reads
// each colour number's RGB back from the frame.  Prints the 16 colours, one
// "#rrggbb" line each, colour 0 first: the form tessaline reads as a palette
// file, and the source of the bundled vice-pal and vice-ntsc palettes.
//
//   tests/emulator/fetch_core.sh build/vice-core
//   node tests/emulator/measure_palette.cjs build/vice-core build/tessaline-prg pal
//   node tests/emulator/measure_palette.cjs build/vice-core build/tessaline-prg ntsc
//
// Fails when any picture pixel of a cell line differs from the others of its
// colour, so a frame that is not a clean picture gives no palette.  With a
// fourth argument, a file of the same form, it prints nothing and fails
// unless the colours measured are that file's (the emulator test keeps
// tests/data/palettes/vice-pal.txt and vice-ntsc.txt true so).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync} = require('child_process');
const {capture} = require('./vic20_session.cjs');
const {decodePng, ORIGIN, FRAMES} = require('./frames.cjs');

const [core, prgTool, standard, expected] = process.argv.slice(2);
if (!core || !prgTool || (standard !== 'pal' && standard !== 'ntsc')) {
  console.error('usage: node measure_palette.cjs CORE TESSALINE_PRG pal|ntsc [EXPECTED]');
  process.exit(2);
}

async function main() {
  const coreFiles = ['vice_xvic_libretro.js', 'vice_xvic_libretro.wasm'];
  if (expected && !coreFiles.every((file) => fs.existsSync(path.join(core, file)))) {
    console.log(`SKIPPED: no emulator core in ${core} (tests/emulator/fetch_core.sh fetches it)`);
    return 0;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'measure-palette-'));
  try {
    const CELL_LINES = 80;
    fs.writeFileSync(path.join(work, 'bitmap.bin'), Buffer.alloc(2 * CELL_LINES * 21));
    fs.writeFileSync(path.join(work, 'colour.bin'), Buffer.alloc(CELL_LINES * 21));
    fs.writeFileSync(path.join(work, '900e.bin'), Buffer.alloc(CELL_LINES));
    fs.writeFileSync(path.join(work, '900f.bin'),
        Buffer.from(Array.from({length: CELL_LINES}, (_, n) => (n % 16) * 16 + 8)));
    const prg = path.join(work, 'colours.prg');
    execFileSync(prgTool, [...(standard === 'ntsc' ? ['--ntsc'] : []), work, '-o', prg]);
    const frame = decodePng(await capture(core, standard, FRAMES, fs.readFileSync(prg)));
    const [left, top] = ORIGIN[standard];
    const colours = new Array(16).fill(null);
    for (let y = 0; y < 160; ++y) {
      const number = Math.floor(y / 2) % 16;
      for (let x = 0; x < 2 * 168; ++x) {
        const shown = frame.rgb(left + x, top + y);
        if (colours[number] === null) colours[number] = shown;
        if (shown !== colours[number]) {
          throw new Error(`colour ${number} shows as both ${colours[number]} and ${shown}`);
        }
      }
    }
    const measured = colours.map((colour) => `#${colour}\n`).join('');
    if (!expected) {
      process.stdout.write(measured);
      return 0;
    }
    if (measured === fs.readFileSync(expected, 'latin1')) return 0;
    console.error(`measured ${standard} colours differ from ${expected}:\n${measured}`);
    return 1;
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}

main().then((status) => process.exit(status), (error) => {
  console.error(String((error && error.stack) || error));
  process.exit(1);
});
