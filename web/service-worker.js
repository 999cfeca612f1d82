// Keeps the whole site after the first visit, so that both programs start with no network.  The
// build names the cache by a hash of the site's files: a changed site is a new worker with a new
// cache, filled whole before it may serve; it takes over once a page has loaded all it needs
// (page.js tells it), and the old cache goes then.  Everything is served from the cache first.
const cacheName = '@IPD_CACHE_NAME@';
const files = [@IPD_CACHED_FILES@];

self.addEventListener('install', (event) => {
  // Past any HTTP cache: the files of this version, all of them or none.
  event.waitUntil(caches.open(cacheName).then(
      (cache) => cache.addAll(files.map((file) => new Request(file, {cache: 'reload'})))));
});

// A page that has all its files lets a new version take over: the next load is wholly new.
self.addEventListener('message', (event) => {
  if (event.data === 'take over') self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith('ipd-') && name !== cacheName)
                                        .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

// The page itself whatever its query (?program=...), and at the site's root; anything the cache
// does not hold comes from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin) return;
  const navigation = request.mode === 'navigate';
  const root = url.pathname === new URL(self.registration.scope).pathname;
  event.respondWith(caches.open(cacheName)
      .then((cache) => cache.match(navigation && root ? 'index.html' : request,
                                   {ignoreSearch: navigation}))
      .then((cached) => cached ?? fetch(request)));
});
