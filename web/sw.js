// Offline worker of the web edition; never registered inside the desktop host.
// Every file the pages fetch from their own origin is kept, so the ledger
// opens without a connection; a newer copy replaces it whenever one comes.
const CACHE = 'quillfen-1.1.1';
const START = ['/', '/index.html', '/app.css', '/js/app.js', '/manifest.webmanifest'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(START)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((keys) =>
    Promise.all(keys.filter((key) => key !== CACHE).map((key) => caches.delete(key)))));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(async (cache) => {
    const kept = await cache.match(request, { ignoreSearch: true });
    const fresh = fetch(request).then((answer) => {
      if (answer.ok) cache.put(request, answer.clone());
      return answer;
    });
    if (kept) {
      fresh.catch(() => {});
      return kept;
    }
    return fresh;
  }));
});
