// The page's start on a slow phone network (Chromium's emulation: 1.6 Mbit/s down, 150 ms round
// trip), a first visit and a repeat one: when the HTML start card was painted, when the wasm
// had arrived, and when the game's start screen was up (its first drawn frame).
//   node slow4g.mjs BUILD_DIR [REPETITIONS]
import path from 'node:path';
import { serve } from './serve.mjs';
import { launch, PHONE } from './browser.mjs';

const [dir, reps = '3'] = process.argv.slice(2);
const server = await serve(path.join(dir, 'site'));
const url = `http://127.0.0.1:${server.address().port}/`;
const conditions = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8,
  uploadThroughput: 750e3 / 8 };

async function visit(page, t0) {
  await page.waitForFunction(() => document.body.dataset.state, { timeout: 180000, polling: 50 });
  const startMs = Date.now() - t0;
  const [paint, wasm, nav] = await page.evaluate(() => [
    performance.getEntriesByName('first-contentful-paint')[0]?.startTime,
    performance.getEntriesByType('resource').find((e) => /\.wasm$/.test(e.name))?.responseEnd,
    (({ workerStart, fetchStart, responseStart, responseEnd, domContentLoadedEventEnd }) =>
      [workerStart, fetchStart, responseStart, responseEnd, domContentLoadedEventEnd].map(Math.round))(
      performance.getEntriesByType('navigation')[0])]);
  if (process.env.DEBUG) console.log(nav, performance.now);
  return { start_s: +(startMs / 1000).toFixed(2), card_painted_s: +((paint || 0) / 1000).toFixed(2),
    wasm_arrived_s: wasm ? +(wasm / 1000).toFixed(2) : null };
}

const runs = [];
for (let r = 0; r < Number(reps); ++r) {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.setViewport(PHONE);
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', conditions);
    let t0 = Date.now();
    await page.goto(url);
    const first = await visit(page, t0);
    await page.evaluate(() => navigator.serviceWorker.ready);
    // The repeat visit: the game opened anew (a new tab, the player's next session).
    await page.close();
    const again = await browser.newPage();
    await again.setViewport(PHONE);
    const cdp2 = await again.createCDPSession();
    await cdp2.send('Network.enable');
    await cdp2.send('Network.emulateNetworkConditions', conditions);
    t0 = Date.now();
    await again.goto(url);
    const repeat = await visit(again, t0);
    runs.push({ first, repeat });
  } finally {
    await browser.close();
  }
}
server.close();
const median = (k, f) => runs.map((r) => r[k][f]).sort((a, b) => a - b)[runs.length >> 1];
console.log(JSON.stringify({ first_start_s: median('first', 'start_s'),
  first_card_painted_s: median('first', 'card_painted_s'),
  first_wasm_arrived_s: median('first', 'wasm_arrived_s'),
  repeat_start_s: median('repeat', 'start_s'), runs }));
