// What choosing the emulator's palette gains, measured on what the emulator
// shows: each picture is converted twice by tessaline-convert, for edition A
// and for vice-pal, each picture.prg is run in the VICE xvic core (PAL), and
// the frame, cut to the picture, is compared with the picture converted
// (picture.ppm) by shown_error.  Prints a Markdown table.
//
//   tests/emulator/fetch_core.sh build/vice-core
//   node bench/palette_gain/palette_gain.cjs build/vice-core BUILD WORK PICTURE...
//
// BUILD holds tessaline-convert and bench/shown_error (a build with
// -DTESSALINE_BUILD_BENCH=ON); the conversions and frames stay in WORK.
'use strict';
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const {capture} = require('../../tests/emulator/vic20_capture.cjs');
const {decodePng, ORIGIN, FRAMES} = require('../../tests/emulator/frames.cjs');

const [core, build, work, ...pictures] = process.argv.slice(2);
const WIDTH = 168;
const HEIGHT = 160;

// The frame's picture as a P6 file; a VIC pixel is two frame pixels wide.
function shownPicture(png) {
  const frame = decodePng(png);
  const [left, top] = ORIGIN.pal;
  const bytes = [];
  for (let y = 0; y < HEIGHT; ++y) {
    for (let x = 0; x < WIDTH; ++x) {
      const hex = frame.rgb(left + 2 * x, top + y);
      if (hex !== frame.rgb(left + 2 * x + 1, top + y)) throw new Error('a VIC pixel split in two');
      bytes.push(...Buffer.from(hex, 'hex'));
    }
  }
  return Buffer.concat([Buffer.from(`P6\n${WIDTH} ${HEIGHT}\n255\n`), Buffer.from(bytes)]);
}

async function main() {
  fs.mkdirSync(work, {recursive: true});
  console.log('| picture | linear error, A | linear error, vice-pal | change | ' +
              'ΔE00 mean, A | ΔE00 mean, vice-pal | ΔE00 95th %, A | ΔE00 95th %, vice-pal | ' +
              'ΔE00 blurred, A | ΔE00 blurred, vice-pal |');
  console.log('|---|---|---|---|---|---|---|---|---|---|');
  for (const picture of pictures) {
    const name = path.parse(picture).name;
    const results = {};
    for (const palette of ['a', 'vice-pal']) {
      const folder = path.join(work, `${name}-${palette}`);
      fs.rmSync(folder, {recursive: true, force: true});
      execFileSync(path.join(build, 'tessaline-convert'), ['-q', '--palette', palette, '-o', folder, picture]);
      const png = await capture(core, 'pal', FRAMES, fs.readFileSync(path.join(folder, 'picture.prg')));
      fs.writeFileSync(path.join(folder, 'shown.ppm'), shownPicture(png));
      const line = execFileSync(path.join(build, 'bench', 'shown_error'),
          [path.join(folder, 'picture.ppm'), path.join(folder, 'shown.ppm')]).toString().trim();
      results[palette] = line.split(' ').map(Number);
    }
    const [a, v] = [results.a, results['vice-pal']];
    const change = `${(100 * (v[0] / a[0] - 1)).toFixed(0)}%`;
    const big = (x) => x.toExponential(3);
    console.log(`| ${name} | ${big(a[0])} | ${big(v[0])} | ${change} | ${a[1].toFixed(2)} | ` +
                `${v[1].toFixed(2)} | ${a[2].toFixed(2)} | ${v[2].toFixed(2)} | ` +
                `${a[3].toFixed(2)} | ${v[3].toFixed(2)} |`);
  }
}

main().then(() => process.exit(0), (error) => {
  console.error(String((error && error.stack) || error));
  process.exit(1);
});
