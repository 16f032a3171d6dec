// Runs conversions off the page's thread.  One message in, {type: "convert",
// id, rgb, palette, paletteText}: palette "A" or "B" (the editions), another
// bundled palette's name, or with paletteText a palette file's name; out come "line" messages as each of the 80 cell lines
// begins, then "done" with the files or "failed" with the reason.  The page
// cancels a conversion by ending this worker.
"use strict";

importScripts("tessaline-web.js");

let current = 0;  // the id of the conversion in progress, for its progress messages
const ready = createTessaline({
  onCellLine: (line) => postMessage({ type: "line", id: current, line }),
});

// A string in the module's memory, released by the caller with _free.
function moduleString(module, text) {
  const size = module.lengthBytesUTF8(text) + 1;
  const at = module._malloc(size);
  module.stringToUTF8(text, at, size);
  return at;
}

// Converts with the palette asked for: 0, or the reason it failed.
function convertWith(module, palette, paletteText) {
  if (palette === "A" || palette === "B") return module._tessaline_convert(palette === "B" ? 1 : 0);
  const name = moduleString(module, palette);
  const text = paletteText === undefined ? 0 : moduleString(module, paletteText);
  try {
    return module._tessaline_convert_with_palette(name, text);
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
  const { id, rgb, palette, paletteText } = event.data;
  current = id;
  try {
    const module = await ready;
    module.HEAPU8.set(new Uint8Array(rgb), module._tessaline_input());
    const start = performance.now();
    const error = convertWith(module, palette, paletteText);
    const milliseconds = performance.now() - start;
    if (error !== 0) {
      const message = module.UTF8ToString(module._tessaline_palette_message());
      postMessage({ type: "failed", id, reason: message || module.UTF8ToString(module._tessaline_error_text(error)) });
      return;
    }
    const files = outputs(module);
    postMessage(
      { type: "done", id, files, milliseconds, expansionKb: module._tessaline_program_expansion_kb() },
      files.map((file) => file.bytes.buffer));
  } catch (error) {
    postMessage({ type: "failed", id, reason: String(error && error.message ? error.message : error) });
  }
};
