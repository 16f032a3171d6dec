// The emulator test: for each case, makes the program with tessaline-prg,
// runs it in the VICE xvic core, and compares the captured frame with the
// picture the screen data gives, in VIC colour numbers, at the centred
// window.  Passes when no picture pixel differs and the frame above and
// below the picture is all in cell line 0's border colour.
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
const {start} = require('./vic20_session.cjs');

const [core, standard, prgTool, fixture, work, ...cases] = process.argv.slice(2);
const {decodePng, pictureCheck, FRAMES} = require('./frames.cjs');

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
    const vic = await start(core, {standard, program: fs.readFileSync(`${stem}.prg`)});
    await vic.runTo(FRAMES);
    const png = await vic.shot();
    vic.stop();
    fs.writeFileSync(`${stem}.png`, png);
    const shown = pictureCheck(decodePng(png), fs.readFileSync(`${stem}.colours`), standard, folder);
    console.log(`${name} ${standard}: ${shown.differing} of 26880 picture pixels differ, ` +
                `${shown.frameColoursWrong} pixels above and below not in cell line 0's border colour`);
    if (shown.differing !== 0 || shown.frameColoursWrong !== 0) ++failed;
  }
  return failed === 0 ? 0 : 1;
}

main().then((status) => process.exit(status), (error) => {
  console.error(String((error && error.stack) || error));
  process.exit(1);
});
