// The page's service worker: keeps one version of the game for offline play. A new version (a new
// sw.js, which the browser checks for on every start) is fetched in the background while the old
// one plays, and takes over at the next start. Hashed files come from the browser's HTTP cache
// when the page has just loaded them, so installing costs no second download.
const VERSION = '/*ROLLMERGE_VERSION*/';
const KEPT = /*ROLLMERGE_KEPT*/[];
const CACHE = 'rollmerge-' + VERSION;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(KEPT)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('rollmerge-') && k !== CACHE)
      .map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  // Any address of the page (a query, index.html) is the page this version keeps.
  const key = req.mode === 'navigate' ? './' : req;
  event.respondWith(caches.open(CACHE)
    .then((c) => c.match(key, { ignoreSearch: req.mode === 'navigate' }))
    .then((hit) => hit || fetch(req)));
});
