// Runs conversions off the page's thread.  One message in, {id, rgb,
// palette, paletteText, adjustments: {brightness, contrast, saturation,
// gamma}}: palette a bundled palette's name ("a", "b", "vice-pal",
// "vice-ntsc"), or with paletteText a palette file's name.  Out come "line"
// messages as each of the 80 cell lines begins, then "done" with the files
// and the palette's colours, or "failed" with the reason (and for a refused
// palette file, the line it names).  The page cancels a conversion by ending
// this worker (it keeps a fresh one waiting, so the next starts at once).
//
// The page names the threads it wants in this worker's address
// (worker.js?threads=4).  More than one needs shared memory, which only a
// cross-origin isolated page has; else the one-thread module runs, with the
// same bytes.  "done" says how many threads converted.
"use strict";

const asked = Math.max(1, Math.min(16, Number(new URL(self.location.href).searchParams.get("threads")) || 1));
const threads = asked > 1 && self.crossOriginIsolated && typeof SharedArrayBuffer === "function" ? asked : 1;
const script = threads > 1 ? "tessaline-web-threads.js" : "tessaline-web.js";
importScripts(script);

let current = 0;  // the id of the conversion in progress, for its progress messages
const ready = createTessaline({
  tessalineThreads: threads,
  mainScriptUrlOrBlob: script,  // for the module's own thread workers, which load it too
  onCellLine: (line) => postMessage({ type: "line", id: current, line }),
}).then((module) => {
  module._tessaline_set_threads(threads);
  return module;
});

// A string in the module's memory, released by the caller with _free.
function moduleString(module, text) {
  const size = module.lengthBytesUTF8(text) + 1;
  const at = module._malloc(size);
  module.stringToUTF8(text, at, size);
  return at;
}

function convertWith(module, palette, paletteText, a) {
  const name = moduleString(module, palette);
  const text = paletteText === undefined ? 0 : moduleString(module, paletteText);
  try {
    return module._tessaline_convert_with_palette(name, text, a.brightness, a.contrast,
      a.saturation, a.gamma);
  } finally {
    module._free(name);
    if (text) module._free(text);
  }
}

function outputs(module) {
  const files = [];
  const count = module._tessaline_output_count();
  for (let index = 0; index < count; index++) {
    const name = module.UTF8ToString(module._tessaline_output_name(index));
    const start = module._tessaline_output_data(index);
    const bytes = module.HEAPU8.slice(start, start + module._tessaline_output_size(index));
    files.push({ name, bytes });
  }
  return files;
}

onmessage = async (event) => {
  const { id, rgb, palette, paletteText, adjustments: a } = event.data;
  current = id;
  try {
    const module = await ready;
    module.HEAPU8.set(new Uint8Array(rgb), module._tessaline_input());
    const start = performance.now();
    const error = convertWith(module, palette, paletteText, a);
    const milliseconds = performance.now() - start;
    if (error !== 0) {
      const refused = module.UTF8ToString(module._tessaline_palette_message());
      postMessage({ type: "failed", id, palette: refused !== "",
        reason: refused || module.UTF8ToString(module._tessaline_error_text(error)),
        line: module._tessaline_palette_line() });
      return;
    }
    const files = outputs(module);
    const colours = module.HEAPU8.slice(module._tessaline_palette_rgb(), module._tessaline_palette_rgb() + 48);
    postMessage(
      { type: "done", id, files, milliseconds, threads, expansionKb: module._tessaline_program_expansion_kb(),
        colours }, files.map((file) => file.bytes.buffer));
  } catch (error) {
    postMessage({ type: "failed", id, reason: String(error && error.message ? error.message : error) });
  }
};
