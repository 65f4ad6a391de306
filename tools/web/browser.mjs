// Headless Chromium steering the page like a phone: launch, wait for the page's own signals
// (never for a time), and touch what the game's probe says is on the screen.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch {}
    }
  }
  throw new Error('no chromium on PATH; set CHROMIUM to the browser to use');
}

export async function launch({ args: extra = [] } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'rollmerge-chromium-'));
  const args = ['--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--ignore-gpu-blocklist', '--window-size=390,844', ...extra];
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true,
    userDataDir: profile, args, protocolTimeout: 120000 });
  const close = browser.close.bind(browser);
  browser.close = async () => { await close(); fs.rmSync(profile, { recursive: true, force: true }); };
  return browser;
}

export async function openGame(browser, url, log = []) {
  const page = await browser.newPage();
  await page.setViewport(PHONE);
  page.on('console', (m) => log.push(`[${m.type()}] ${m.text()}`));
  page.on('pageerror', (e) => log.push(`[pageerror] ${e.message}`));
  await page.goto(url);
  await started(page);
  return page;
}

export async function started(page) {
  await page.waitForFunction(() => document.body.dataset.state, { timeout: 120000 });
  const state = await page.evaluate(() => document.body.dataset.state);
  if (state !== 'running') {
    throw new Error('the game did not start: ' + await page.evaluate(() =>
      document.getElementById('status')?.textContent));
  }
}

export const probe = (page) =>
  page.evaluate(() => JSON.parse(Module.ccall('rollmerge_probe', 'string', [], [])));

// Waits until fn(probe) holds, checking once per game frame.
export async function until(page, what, fn, timeout = 60000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const p = await probe(page);
    if (fn(p)) return p;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(p)}`);
    await frames(page, 1);
  }
}

// Resolves after the game has run n more frames.
export async function frames(page, n) {
  await page.evaluate((n) => new Promise((resolve) => {
    const target = Module._rollmerge_frames() + n;
    (function check() {
      if (Module._rollmerge_frames() >= target) resolve(); else requestAnimationFrame(check);
    })();
  }), n);
}

// Drawable pixels (y up) to the page's CSS pixels (y down).
export async function toCss(page, p, at) {
  const [cw, ch] = await page.evaluate(() => [Module.canvas.clientWidth, Module.canvas.clientHeight]);
  return { x: at[0] * cw / p.size[0], y: (p.size[1] - at[1]) * ch / p.size[1] };
}

export async function tap(page, p, at) {
  const c = await toCss(page, p, at);
  await page.touchscreen.touchStart(c.x, c.y);
  await frames(page, 2);
  await page.touchscreen.touchEnd();
  await frames(page, 2);
}

// A finger pressed on `from`, moved to `to` over a few frames, lifted unless `hold`.
export async function drag(page, p, from, to, { steps = 12, hold = false } = {}) {
  const a = await toCss(page, p, from), b = await toCss(page, p, to);
  await page.touchscreen.touchStart(a.x, a.y);
  await frames(page, 2);
  for (let i = 1; i <= steps; ++i) {
    await page.touchscreen.touchMove(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps);
    await frames(page, 1);
  }
  await frames(page, 2);
  if (!hold) {
    await page.touchscreen.touchEnd();
    await frames(page, 2);
  }
}

// The first two units of one kind, if any.
export function pair(p) {
  for (let i = 0; i < p.units.length; ++i)
    for (let j = i + 1; j < p.units.length; ++j)
      if (p.units[i].kind === p.units[j].kind) return [p.units[i], p.units[j]];
  return null;
}

export const kinds = (p) => p.units.map((u) => u.kind).sort((a, b) => a - b);
