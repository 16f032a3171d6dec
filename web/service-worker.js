// Keeps the page working offline and gives it cross-origin isolation on any
// static host: every file of the site is kept in a cache when this worker is
// installed, answered from there, and sent with the headers that let the page
// use threads (SharedArrayBuffer).  The build writes the site's digest into
// SITE, so a changed file makes a new cache and the old one is dropped.
"use strict";

const SITE = "@SITE_DIGEST@";
const CACHE = `tessaline-${SITE}`;
const FILES = ["./", "index.html", "style.css", "page.js", "worker.js", "picture-worker.js",
  "tessaline-web.js", "tessaline-web.wasm", "tessaline-web-threads.js", "tessaline-web-threads.wasm",
  "tessaline-web-threads.worker.js", "vips.js", "vips.worker.js", "vips.wasm",
  "manifest.webmanifest", "icon.svg"];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith("tessaline-") && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

function isolated(response) {
  if (!response || response.status === 0) return response;
  const headers = new Headers(response.headers);
  headers.set("Cross-Origin-Opener-Policy", "same-origin");
  headers.set("Cross-Origin-Embedder-Policy", "require-corp");
  headers.set("Cross-Origin-Resource-Policy", "same-origin");
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(request, { ignoreSearch: true });
    if (kept) return isolated(kept);
    try {
      return isolated(await fetch(request));
    } catch (error) {
      // Offline and not kept: a navigation still gets the page.
      if (request.mode === "navigate") return isolated(await cache.match("./"));
      throw error;
    }
  })());
});
