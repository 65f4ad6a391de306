// Prints the page's download: each file raw and gzip-compressed (as serve.mjs sends it).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const dir = process.argv[2] || '.';
let raw = 0, packed = 0;
const mb = (n) => (n / 1048576).toFixed(2) + ' MB';
for (const f of ['index.html', 'rollmerge.js', 'rollmerge.wasm', 'rollmerge.data']) {
  const bytes = fs.readFileSync(path.join(dir, f));
  const z = zlib.gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  packed += z;
  console.log(`web: ${f.padEnd(15)} ${mb(bytes.length).padStart(9)}  gzip ${mb(z).padStart(9)}`);
}
console.log(`web: the page in all   ${mb(raw).padStart(9)}  gzip ${mb(packed).padStart(9)}`);
