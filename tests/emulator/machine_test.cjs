// The emulator test of what a VIC-20 owner meets around the picture:
//
//   node machine_test.cjs CORE TESSALINE_PRG FIXTURE WORK PICTURE
//
// PICTURE is a folder of screen data that fits +8K; FIXTURE writes the
// worst-case screen, which needs +16K.  On machines without the expansion
// or of the other standard, RUN prints one line and READY. comes back.  On
// the right machine, every frame from RUN on is either the machine's own
// screen, a blank one in the picture's frame colour, or the exact picture; a
// key returns to READY. with the program in memory as it was once unpacked
// (the file's bytes but for the loop written out over the packed one and
// the unpacker's own pointers), and RUN shows
// the picture exactly again.  The program on a .d64 disk image loads and
// shows the picture.  Without the core the test says SKIPPED.
'use strict';
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const {start} = require('./vic20_session.cjs');
const {decodePng, pictureCheck} = require('./frames.cjs');

const [core, prgTool, fixture, work, picture] = process.argv.slice(2);

// Screen codes as text: 1-26 are A-Z, 32-63 as in ASCII, reversed ones alike.
function screenText(bytes) {
  const lines = [];
  for (let row = 0; row < 23; ++row) {
    let line = '';
    for (const byte of bytes.subarray(row * 22, row * 22 + 22)) {
      const code = byte & 0x7F;
      line += code >= 1 && code <= 26 ? String.fromCharCode(64 + code)
          : code >= 32 && code < 64 ? String.fromCharCode(code) : '.';
    }
    lines.push(line.trimEnd());
  }
  return lines;
}

async function screenLines(vic, expansion) {
  const matrix = expansion === 'none' || expansion === '3kB' ? 0x1E00 : 0x1000;
  return screenText(await vic.read(matrix, 506));
}

const KEY = 9;  // a RetroPad button the core maps to a key of the VIC-20's keyboard

async function main() {
  if (!['vice_xvic_libretro.js', 'vice_xvic_libretro.wasm'].every(
      (file) => fs.existsSync(path.join(core, file)))) {
    console.log(`SKIPPED: no emulator core in ${core} (tests/emulator/fetch_core.sh fetches it)`);
    return 0;
  }
  fs.mkdirSync(work, {recursive: true});
  const worst = path.join(work, 'worst');
  fs.mkdirSync(worst, {recursive: true});
  execFileSync(fixture, ['worst', worst]);
  const programs = {};
  const residents = {};
  for (const [name, folder] of [['picture', picture], ['worst', worst]]) {
    for (const standard of ['pal', 'ntsc']) {
      const file = path.join(work, `${name}-${standard}.prg`);
      execFileSync(prgTool, [...(standard === 'ntsc' ? ['--ntsc'] : []), folder, '-o', file]);
      programs[`${name}-${standard}`] = fs.readFileSync(file);
      const memory = path.join(work, `${name}-${standard}.resident`);
      execFileSync(fixture, ['resident', folder, standard, memory]);
      residents[`${name}-${standard}`] = fs.readFileSync(memory);
    }
  }
  let failed = 0;
  const check = (ok, what) => {
    console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
    if (!ok) ++failed;
  };

  // The wrong machines.  Without the expansion the file loads over the
  // screen and autostart does not type RUN: the test types it.
  const wrong = [
    ['picture-pal', 'pal', 'none', 'NEEDS +8K EXPANSION'],
    ['picture-pal', 'pal', '3kB', 'NEEDS +8K EXPANSION'],
    ['worst-pal', 'pal', 'none', 'NEEDS +16K EXPANSION'],
    ['worst-ntsc', 'ntsc', '8kB', 'NEEDS +16K EXPANSION'],
    ['picture-pal', 'ntsc', '16kB', 'NEEDS A PAL VIC-20'],
    ['picture-ntsc', 'pal', '8kB', 'NEEDS AN NTSC VIC-20'],
  ];
  for (const [program, standard, expansion, message] of wrong) {
    const vic = await start(core, {standard, expansion, program: programs[program]});
    await vic.runTo(600);
    if (expansion === 'none' || expansion === '3kB') {
      await vic.type('RUN\r');
      await vic.runTo(800);
    } else {
      await vic.runTo(900);
    }
    const lines = await screenLines(vic, expansion);
    const at = lines.indexOf(message);
    check(at >= 0 && lines[at + 1] === '' && lines[at + 2] === 'READY.',
        `${program} on ${standard} ${expansion}: "${message}", then READY. ` +
        `(screen: ${JSON.stringify(lines.filter((line) => line))})`);
    vic.stop();
  }

  // The right machines.
  for (const standard of ['pal', 'ntsc']) {
    const name = `picture-${standard}`;
    const expected = path.join(work, `${name}.colours`);
    execFileSync(fixture, ['colours', picture, expected]);
    const colours = fs.readFileSync(expected);
    const vic = await start(core, {standard, expansion: '16kB', program: programs[name]});
    await vic.runTo(400);
    const first = pictureCheck(decodePng(await vic.shot()), colours, standard, picture);
    check(first.differing === 0 && first.frameColoursWrong === 0,
        `${name}: the picture exact (${first.differing} pixels differ) in one frame colour ` +
        `(${first.frameColoursWrong} frame pixels differ)`);
    vic.press(KEY, true);
    await vic.runTo(vic.frame() + 10);
    vic.press(KEY, false);
    await vic.runTo(vic.frame() + 60);
    const lines = await screenLines(vic, '16kB');
    const memory = await vic.read(0x1201, residents[name].length);
    check(lines.filter((line) => line).pop() === 'READY.',
        `${name}: a key gives READY. (screen: ${JSON.stringify(lines.filter((line) => line))})`);
    check(memory.equals(residents[name]), `${name}: the program in memory as unpacked`);
    // RUN again, every frame taken until the picture is up.
    await vic.type('RUN\r');
    let exact = 0;
    const garbled = [];
    for (let frame = 0; frame < 40 && exact < 3; ++frame) {
      const shot = pictureCheck(decodePng(await vic.shot()), colours, standard, picture);
      if (shot.differing === 0) {
        ++exact;
      } else if (shot.foreign > 0) {
        garbled.push(`frame ${frame}: ${shot.differing} pixels differ`);
      }
    }
    check(exact === 3 && garbled.length === 0,
        `${name}: RUN again shows the exact picture with no garbled frame before it ` +
        `(${garbled.join(', ') || 'none garbled'})`);
    vic.stop();
  }
  // The disk image: autostart loads the program from the 1541 image.
  {
    const disk = path.join(work, 'picture.d64');
    execFileSync(prgTool, [picture, '-o', disk]);
    const colours = fs.readFileSync(path.join(work, 'picture-pal.colours'));
    const vic = await start(core, {standard: 'pal', program: fs.readFileSync(disk), file: 'picture.d64'});
    await vic.runTo(2400);
    const shown = pictureCheck(decodePng(await vic.shot()), colours, 'pal', picture);
    check(shown.differing === 0, `picture.d64: loaded from the disk image, the picture exact ` +
        `(${shown.differing} pixels differ)`);
    vic.stop();
  }
  return failed === 0 ? 0 : 1;
}

main().then((status) => process.exit(status), (error) => {
  console.error(String((error && error.stack) || error));
  process.exit(1);
});
