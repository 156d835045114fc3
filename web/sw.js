// Offline worker of the web edition; never registered inside the desktop host.
// It keeps a copy of the pages so the ledger opens without a connection.
const CACHE = 'quillfen-1.1.1';
const FILES = ['/', '/index.html', '/app.css', '/js/app.js', '/js/db.js', '/js/util.js', '/js/io.js',
  '/js/sync.js', '/js/install.js', '/manifest.webmanifest', '/icons/icon.svg', '/icons/favicon-32.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((keys) =>
    Promise.all(keys.filter((key) => key !== CACHE).map((key) => caches.delete(key)))));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.match(event.request).then((hit) => hit || fetch(event.request)));
});
