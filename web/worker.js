// Runs conversions off the page's thread.  One message in, {id, rgb,
// edition, adjustments: {brightness, contrast, saturation, gamma}}; out come
// "line" messages as each of the 80 cell lines begins, then "done" with the
// files or "failed" with the reason.  The page cancels a conversion by ending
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
  const { id, rgb, edition, adjustments: a } = event.data;
  current = id;
  try {
    const module = await ready;
    module.HEAPU8.set(new Uint8Array(rgb), module._tessaline_input());
    const start = performance.now();
    const error = module._tessaline_convert(edition === "B" ? 1 : 0, a.brightness, a.contrast,
      a.saturation, a.gamma);
    const milliseconds = performance.now() - start;
    if (error !== 0) {
      postMessage({ type: "failed", id, reason: module.UTF8ToString(module._tessaline_error_text(error)) });
      return;
    }
    const files = outputs(module);
    postMessage(
      { type: "done", id, files, milliseconds, threads, expansionKb: module._tessaline_program_expansion_kb() },
      files.map((file) => file.bytes.buffer));
  } catch (error) {
    postMessage({ type: "failed", id, reason: String(error && error.message ? error.message : error) });
  }
};
