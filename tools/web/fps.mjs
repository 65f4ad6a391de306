// Frames per second of the main scene in headless Chromium, frames run back to back (?unpaced)
// at the native headless run's 540x960 pixels; medians of interleavable repetitions.
//   node fps.mjs BUILD_DIR [SECONDS] [REPETITIONS]
import path from 'node:path';
import { serve } from './serve.mjs';
import { launch, started, probe, until, frames } from './browser.mjs';

const [dir, seconds = '5', reps = '5'] = process.argv.slice(2);
const server = await serve(path.join(dir, 'site'));
const url = `http://127.0.0.1:${server.address().port}/${process.env.FPS_PACED ? '' : '?unpaced'}`;
const results = [];
for (let r = 0; r < Number(reps); ++r) {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 270, height: 480, deviceScaleFactor: 2 });
    await page.goto(url);
    await started(page);
    await until(page, 'the start screen', (p) => p.play);
    await frames(page, 60);  // shaders compiled, atlases filled
    const fps = await page.evaluate((s) => new Promise((resolve) => {
      const f0 = Module._rollmerge_frames(), t0 = performance.now();
      setTimeout(() => resolve((Module._rollmerge_frames() - f0) * 1000 / (performance.now() - t0)),
                 s * 1000);
    }), Number(seconds));
    results.push(fps);
  } finally {
    await browser.close();
  }
}
server.close();
results.sort((a, b) => a - b);
console.log(JSON.stringify({ web_fps: results[results.length >> 1], runs: results }));
