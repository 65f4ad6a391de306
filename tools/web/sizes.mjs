// Prints the page's download, file by file: raw and as sent to a browser that takes brotli.
//   node sizes.mjs SITE_DIR
import fs from 'node:fs';
import path from 'node:path';

const dir = process.argv[2] || '.';
let raw = 0, sent = 0;
const kb = (n) => (n / 1024).toFixed(1).padStart(8) + ' KiB';
const list = (d) => fs.readdirSync(d, { withFileTypes: true }).flatMap((e) =>
  e.isDirectory() ? list(path.join(d, e.name)) : [path.join(d, e.name)]);
for (const file of list(dir).filter((f) => !/\.(br|gz)$/.test(f)).sort()) {
  const size = fs.statSync(file).size;
  const br = fs.existsSync(file + '.br') ? fs.statSync(file + '.br').size : size;
  raw += size;
  sent += br;
  console.log(`web: ${path.relative(dir, file).padEnd(36)} ${kb(size)}  brotli ${kb(br)}`);
}
console.log(`web: ${'the page in all'.padEnd(36)} ${kb(raw)}  brotli ${kb(sent)}`);
