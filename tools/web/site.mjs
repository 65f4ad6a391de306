// Makes the page's folder from a browser build: BUILD/site, ready to serve as it is.
//   node site.mjs BUILD_DIR
// - The script, wasm and data get content-hashed names (served immutable for a year); the page,
//   the service worker, the manifest and the icons keep theirs (revalidated).
// - The page learns the hashed names and raw sizes (its progress bar counts both downloads).
// - The service worker's version is the hash of everything it keeps, so any change installs anew.
// - Every file but the pictures also gets .br (Debian's brotli) and .gz beside it.
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.join(here, '..', '..', 'app', 'web');
const build = path.resolve(process.argv[2] || '.');
const site = path.join(build, 'site');
const hash = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 12);

fs.rmSync(site, { recursive: true, force: true });
fs.mkdirSync(path.join(site, 'icons'), { recursive: true });

const files = {};  // the name the module asks for -> { name, size }
for (const f of ['rollmerge.wasm', 'rollmerge.data', 'rollmerge.js']) {
  const bytes = fs.readFileSync(path.join(build, f));
  const ext = path.extname(f);
  const name = `${path.basename(f, ext)}.${hash(bytes)}${ext}`;
  fs.writeFileSync(path.join(site, name), bytes);
  files[f] = { name, size: bytes.length };
}
const icons = fs.readdirSync(path.join(source, 'icons')).filter((f) => f.endsWith('.png')).sort();
for (const f of icons) fs.copyFileSync(path.join(source, 'icons', f), path.join(site, 'icons', f));
fs.copyFileSync(path.join(source, 'manifest.webmanifest'), path.join(site, 'manifest.webmanifest'));

let page = fs.readFileSync(path.join(source, 'index.html'), 'utf8');
// The script starts downloading while the page is parsed; the page runs it once its card is
// painted. The wasm is left to the script: fetched before the card's paint it would count, for an
// audit's model of a slow phone, as a cost of that paint (1.1 MiB at 1.6 Mbit/s).
const preload = `<link rel="preload" href="${files['rollmerge.js'].name}" as="script">`;
page = page.replace('/*ROLLMERGE_FILES*/{}', JSON.stringify(files))
  .replace('<!--ROLLMERGE_PRELOAD-->', preload);
if (page.includes('/*ROLLMERGE_FILES*/') || !page.includes(files['rollmerge.js'].name))
  throw new Error('site: app/web/index.html lacks the file map or the preload mark to fill in');
fs.writeFileSync(path.join(site, 'index.html'), page);

// What the worker keeps: the page ('./' is how it is opened), its files, the manifest, the icons.
const kept = ['./', 'manifest.webmanifest', ...icons.map((f) => `icons/${f}`),
  ...Object.values(files).map((f) => f.name)];
const version = hash(Buffer.from(page + kept.join('\n') +
  icons.map((f) => hash(fs.readFileSync(path.join(site, 'icons', f)))).join('')));
const worker = fs.readFileSync(path.join(source, 'sw.js'), 'utf8')
  .replace("'/*ROLLMERGE_VERSION*/'", JSON.stringify(version))
  .replace('/*ROLLMERGE_KEPT*/[]', JSON.stringify(kept));
if (worker.includes('/*ROLLMERGE_')) throw new Error('site: app/web/sw.js lacks a placeholder');
fs.writeFileSync(path.join(site, 'sw.js'), worker);

// Compressed copies, made once here instead of on every request.
for (const f of fs.readdirSync(site)) {
  const file = path.join(site, f);
  if (!fs.statSync(file).isFile() || f.endsWith('.png')) continue;
  execFileSync('brotli', ['-q', '11', '-f', '-k', '-o', `${file}.br`, file]);
  fs.writeFileSync(`${file}.gz`, zlib.gzipSync(fs.readFileSync(file), { level: 9 }));
}
console.log(`web: site ${path.relative(process.cwd(), site) || site} (version ${version})`);
