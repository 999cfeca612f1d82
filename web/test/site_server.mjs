// The built site served on 127.0.0.1 for the page's tests and benchmark: at the root and under a
// sub-path, /ipd/, as a static host may, with the MIME types a server must send; `extra` maps
// further paths to pages of the caller's (an HTML text, or {type, body}).  Returns the server and
// its origin.
import {createServer} from 'node:http';
import {readFile} from 'node:fs/promises';
import path from 'node:path';

export const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                      '.wasm': 'application/wasm', '.woff2': 'font/woff2', '.svg': 'image/svg+xml',
                      '.png': 'image/png', '.webmanifest': 'application/manifest+json'};

export async function serveSite(site, extra = {}) {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname in extra) {
      const {type = 'text/html', body} = typeof extra[url.pathname] === 'string' ?
          {body: extra[url.pathname]} : extra[url.pathname];
      response.writeHead(200, {'content-type': type}).end(body);
      return;
    }
    const pathname = url.pathname.startsWith('/ipd/') ? url.pathname.slice(4) : url.pathname;
    const file = path.join(site, path.normalize(pathname === '/' ? '/index.html' : pathname));
    if (!file.startsWith(site)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, {'content-type': types[path.extname(file)] ?? 'application/octet-stream'});
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {server, origin: `http://127.0.0.1:${server.address().port}`};
}
