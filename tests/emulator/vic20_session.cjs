// A VIC-20 in the VICE xvic core (WebAssembly, under plain node), driven
// frame by frame:
//
//   const vic = await start(coreFolder, {standard, expansion, program})
//   await vic.runTo(frame)        runs the machine until that frame
//   await vic.screenshot()        the frame as PNG bytes
//   await vic.read(address, n)    n bytes of RAM
//   vic.press(button, down)       a RetroPad button, which the core maps to a key
//   vic.stop()
//
// The program (a .prg file, or a .d64 disk image when `file` ends so) is
// autostarted on a fresh machine: 'pal' or 'ntsc', with the memory
// expansion 'none', '3kB', '8kB', '16kB', '24kB' or '35kB'.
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
  'video_driver = "null"', 'audio_driver = "null"', 'input_driver = "rwebinput"',
  'screenshot_directory = "/"', 'video_gpu_screenshot = "false"', 'fastforward_ratio = "0.0"',
].join('\n') + '\n';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function start(coreFolder, {standard, expansion = '16kB', program, file = 'picture.prg'}) {
  const factory = require(path.resolve(coreFolder, 'vice_xvic_libretro.js'));
  const wasmBinary = fs.readFileSync(path.resolve(coreFolder, 'vice_xvic_libretro.wasm'));
  const options = {
    vice_vic20_model: standard === 'ntsc' ? 'VIC20 NTSC' : 'VIC20 PAL',
    vice_vic20_memory_expansions: expansion,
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
  module.FS.writeFile(`/${file}`, program);
  module.callMain(['-v', `/${file}`]);
  module.resumeMainLoop();
  const frameCount = module.cwrap('get_current_frame_count', 'number', []);
  const fastForward = module.cwrap('toggle_fastforward', null, ['number']);
  const simulateInput = module.cwrap('simulate_input', null, ['number', 'number', 'number']);
  const takeScreenshot = module.cwrap('cmd_take_screenshot', null, []);
  let shots = 0;
  const vic = {
    frame: () => frameCount(),
    async runTo(frame) {
      module.resumeMainLoop();
      fastForward(1);
      while (frameCount() < frame) await sleep(2);
      module.pauseMainLoop();
    },
    async screenshot() {
      for (const name of module.FS.readdir('/')) {
        if (name.endsWith('.png')) module.FS.unlink('/' + name);
      }
      module.resumeMainLoop();
      fastForward(0);
      takeScreenshot();
      for (let wait = 0; wait < 4000; ++wait) {
        await sleep(2);
        const found = module.FS.readdir('/').find((name) => name.endsWith('.png'));
        if (found) {
          await sleep(30);
          const png = Buffer.from(module.FS.readFile('/' + found));
          module.pauseMainLoop();
          ++shots;
          return png;
        }
      }
      throw new Error('no screenshot');
    },
    async read(address, length) {
      module.resumeMainLoop();
      const bytes = [];
      while (bytes.length < length) {
        const at = address + bytes.length;
        const count = Math.min(256, length - bytes.length);
        module.EmscriptenSendCommand(`READ_CORE_MEMORY ${at.toString(16)} ${count}`);
        let reply = '';
        for (let wait = 0; wait < 4000 && !reply; ++wait) {
          await sleep(2);
          reply = module.EmscriptenReceiveCommandReply() || '';
        }
        if (!reply) throw new Error('no reply to READ_CORE_MEMORY');
        const words = reply.trim().split(/\s+/).slice(2);
        if (words.length !== count) throw new Error(`memory reply: ${reply}`);
        for (const word of words) bytes.push(parseInt(word, 16));
      }
      module.pauseMainLoop();
      return Buffer.from(bytes);
    },
    // One frame more.
    async step() {
      const from = frameCount();
      fastForward(0);
      module.resumeMainLoop();
      while (frameCount() === from) await new Promise((resolve) => setImmediate(resolve));
      module.pauseMainLoop();
    },
    // The frame now showing, taken without running on.
    async shot() {
      for (const name of module.FS.readdir('/')) {
        if (name.endsWith('.png')) module.FS.unlink('/' + name);
      }
      takeScreenshot();
      for (let round = 0; round < 100; ++round) {
        const found = module.FS.readdir('/').find((name) => name.endsWith('.png'));
        if (found) return Buffer.from(module.FS.readFile('/' + found));
        await vic.step();
      }
      throw new Error('no screenshot');
    },
    _module: module,
    // Bytes into RAM.
    async write(address, bytes) {
      module.resumeMainLoop();
      const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join(' ');
      module.EmscriptenSendCommand(`WRITE_CORE_MEMORY ${address.toString(16)} ${hex}`);
      let reply = '';
      for (let wait = 0; wait < 4000 && !reply; ++wait) {
        await sleep(2);
        reply = module.EmscriptenReceiveCommandReply() || '';
      }
      module.pauseMainLoop();
      if (!reply) throw new Error('no reply to WRITE_CORE_MEMORY');
    },
    // Text typed at the keyboard, through the KERNAL's buffer (at most 10 keys).
    async type(text) {
      await vic.write(0x277, Buffer.from(text.replace(/\n/g, '\r'), 'latin1'));
      await vic.write(0xC6, [text.length]);
    },
    press(button, down) { simulateInput(0, button, down ? 1 : 0); },
    stop() { module.pauseMainLoop(); },
  };
  return vic;
}

// The frame shown after `frames` frames of a machine started on the program.
async function capture(coreFolder, standard, frames, program) {
  const vic = await start(coreFolder, {standard, program});
  await vic.runTo(frames);
  const png = await vic.shot();
  vic.stop();
  return png;
}

module.exports = {start, capture};
