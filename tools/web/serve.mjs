// Serves the page's folder (BUILD/site, made by site.mjs) and prints the address.
//   node serve.mjs DIR [PORT] [HOST]   (PORT 0 or none: any free port; HOST default 127.0.0.1)
// Content-hashed files (name.0123456789ab.ext) never change: cached for a year, immutable. The
// rest (the page, the service worker, the manifest, the icons) is revalidated by ETag. Brotli or
// gzip copies made at build time are sent where the browser takes them.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.png': 'image/png', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
};
const hashed = /\.[0-9a-f]{12}\.[a-z]+$/;

export function serve(dir, port = 0, host = '127.0.0.1') {
  const root = path.resolve(dir);
  const tags = new Map();  // file -> [mtime, size, etag]
  const etagOf = (file, st) => {
    let t = tags.get(file);
    if (!t || t[0] !== st.mtimeMs || t[1] !== st.size) {
      const h = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('base64url');
      t = [st.mtimeMs, st.size, `"${h.slice(0, 22)}"`];
      tags.set(file, t);
    }
    return t[2];
  };
  const transfers = [];  // what went over the wire: { path, status, bytes } (headers included)
  const server = http.createServer((req, res) => {
    let head = 0, body = 0;
    const writeHead = res.writeHead.bind(res);
    res.writeHead = (status, headers = {}) => {
      head = 20 + Object.entries(headers).reduce((n, [k, v]) => n + k.length + String(v).length + 4, 0);
      return writeHead(status, headers);
    };
    const write = res.write.bind(res);
    res.write = (chunk, ...rest) => { body += chunk?.length || 0; return write(chunk, ...rest); };
    res.on('finish', () => transfers.push({ path: req.url, status: res.statusCode, bytes: head + body }));
    if (req.method !== 'GET' && req.method !== 'HEAD') { res.writeHead(405).end(); return; }
    const url = new URL(req.url, 'http://localhost');
    let rel;
    try { rel = decodeURIComponent(url.pathname); } catch { res.writeHead(400).end(); return; }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.join(root, path.normalize(rel));
    // Nothing outside the folder, whatever the request's dots say.
    if (file !== root && !file.startsWith(root + path.sep)) { res.writeHead(403).end(); return; }
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) { res.writeHead(404).end('not found'); return; }
      const accepts = req.headers['accept-encoding'] || '';
      let sent = file, encoding = null;
      for (const [enc, ext] of [['br', '.br'], ['gzip', '.gz']]) {
        if (new RegExp(`\\b${enc}\\b`).test(accepts) && fs.existsSync(file + ext)) {
          sent = file + ext;
          encoding = enc;
          break;
        }
      }
      const sst = sent === file ? st : fs.statSync(sent);
      const etag = etagOf(sent, sst);
      const headers = {
        'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': hashed.test(file) ? 'public, max-age=31536000, immutable' : 'no-cache',
        'ETag': etag, 'Vary': 'Accept-Encoding',
      };
      if (encoding) headers['Content-Encoding'] = encoding;
      const match = (req.headers['if-none-match'] || '').split(',').map((s) => s.trim());
      if (match.includes(etag) || match.includes('*')) { res.writeHead(304, headers).end(); return; }
      res.writeHead(200, { ...headers, 'Content-Length': sst.size });
      if (req.method === 'HEAD') res.end(); else fs.createReadStream(sent).pipe(res);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.transfers = transfers;
    server.listen(port, host, () => resolve(server));
  });
}

// The machine's own addresses on the network, for the phone to type in.
function lanAddresses() {
  return Object.values(os.networkInterfaces()).flat()
    .filter((a) => a && a.family === 'IPv4' && !a.internal).map((a) => a.address);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = process.argv[2] || '.';
  const host = process.argv[4] || '127.0.0.1';
  let server;
  try {
    server = await serve(dir, Number(process.argv[3] || 0), host);
  } catch (e) {
    console.error(`rollmerge: cannot serve on ${host}: ${e.message}`);
    process.exit(1);
  }
  const port = server.address().port;
  const local = host === '127.0.0.1' || host === 'localhost' || host === '::1';
  const shown = host === '0.0.0.0' || host === '::' ? lanAddresses() : [host];
  console.log(`rollmerge: serving ${path.resolve(dir)} at ` +
              shown.map((h) => `http://${h.includes(':') ? `[${h}]` : h}:${port}/`).join(' '));
  if (!local) {
    console.log('rollmerge: WARNING: this serves the game to every machine that can reach this ' +
                'address on the network, not only to you.');
    console.log('rollmerge: on plain http a phone plays the game but cannot install it or play ' +
                'offline (browsers allow that only on https or localhost).');
  }
}
