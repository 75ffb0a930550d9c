// Keeps the whole site on this computer: every file of it is stored when
// the page is first opened, so that the page, once opened, loads and
// converts with the network off. Online, each file comes from the server
// (through the browser's own cache) and the stored copy is renewed; when
// the server cannot be reached, the stored copy answers.
'use strict';
const store = 'palmdoc-site';
// The site, as the build writes it (the browser test checks the list).
const site = ['./', 'index.html', 'app.js', 'worker.js', 'style.css', 'favicon.svg', 'icon-192.png', 'icon-512.png',
  'manifest.webmanifest', 'formats.json', 'palmdoc.js', 'palmdoc.wasm', 'fflate.js'];
const siteUrls = new Set(site.map((path) => new URL(path, self.registration.scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(store)
    .then((cache) => cache.addAll(site.map((path) => new Request(path, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  url.search = '';
  if (request.method !== 'GET' || !siteUrls.has(url.href)) return;
  event.respondWith((async () => {
    const cache = await caches.open(store);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(url.href, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(url.href);
      if (kept) return kept;
      throw error;
    }
  })());
});
