// Runs a VIC-20 program in the VICE xvic core (WebAssembly, under plain node)
// and gives a screenshot (PNG bytes) once its picture is up:
//
//   await capture(coreFolder, 'pal' or 'ntsc', frames, prgBytes)
//
// Each program is autostarted on a fresh machine with a +16K expansion and
// the screenshot is taken at frame `frames`.
'use strict';
const fs = require('fs');
const path = require('path');

// The browser globals the core touches.
const canvas = {
  getContext: () => null, addEventListener() {}, removeEventListener() {},
  style: {}, width: 0, height: 0, getBoundingClientRect: () => ({left: 0, top: 0, width: 0, height: 0}),
};
globalThis.window = globalThis;
globalThis.navigator = {userAgent: 'node', languages: ['en'], getGamepads: () => []};
globalThis.document = {
  querySelector: () => canvas, getElementById: () => canvas, addEventListener() {},
  removeEventListener() {}, createElement: () => canvas, body: {appendChild() {}},
};
globalThis.ResizeObserver = class { observe() {} disconnect() {} };
globalThis.addEventListener = () => {};
globalThis.removeEventListener = () => {};
globalThis.requestAnimationFrame = (f) => setTimeout(() => f(performance.now()), 0);
globalThis.cancelAnimationFrame = (id) => clearTimeout(id);

const RETROARCH_CONFIG = [
  'video_driver = "null"', 'audio_driver = "null"', 'input_driver = "null"',
  'screenshot_directory = "/"', 'video_gpu_screenshot = "false"', 'fastforward_ratio = "0.0"',
].join('\n') + '\n';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function capture(coreFolder, standard, frames, program) {
  const factory = require(path.resolve(coreFolder, 'vice_xvic_libretro.js'));
  const wasmBinary = fs.readFileSync(path.resolve(coreFolder, 'vice_xvic_libretro.wasm'));
  const options = {
    vice_vic20_model: standard === 'ntsc' ? 'VIC20 NTSC' : 'VIC20 PAL',
    vice_vic20_memory_expansions: '16kB',
    vice_statusbar: 'disabled',
  };
  let module;
  module = await factory({
    noInitialRun: true, canvas, parent: canvas, wasmBinary,
    print: () => {}, printErr: () => {},
    callbacks: {
      setupCoreSettingFile(file) {
        module.FS.mkdirTree(path.posix.dirname(file));
        module.FS.writeFile(file, Object.entries(options)
            .map(([key, value]) => `${key} = "${value}"`).join('\n') + '\n');
      },
    },
  });
  module.FS.mkdirTree('/home/web_user/.config/retroarch');
  module.FS.writeFile('/home/web_user/.config/retroarch/retroarch.cfg', RETROARCH_CONFIG);
  module.FS.writeFile('/picture.prg', program);
  module.callMain(['-v', '/picture.prg']);
  module.resumeMainLoop();
  const frameCount = module.cwrap('get_current_frame_count', 'number', []);
  module.cwrap('toggle_fastforward', null, ['number'])(1);
  while (frameCount() < frames) await sleep(5);
  module.cwrap('cmd_take_screenshot', null, [])();
  for (let wait = 0; wait < 2000; ++wait) {
    await sleep(5);
    const found = module.FS.readdir('/').find((name) => name.endsWith('.png'));
    if (found) {
      await sleep(50);
      const png = Buffer.from(module.FS.readFile('/' + found));
      module.pauseMainLoop();
      return png;
    }
  }
  throw new Error('no screenshot');
}

module.exports = {capture};

