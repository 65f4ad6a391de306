// The browser build's smoke test: the page loads, PLAY is pressed, the upgrade cards fit the
// phone's page and the titles have their own face, a second tab stands aside, two units merge by
// touch and are stored when the page hides at once, the page is reloaded and the board is still
// there. Then the phone app: what a first and a repeat visit download, the offline reload, the
// install check, sound on the first touch (no deprecated audio call), a hidden page's clock, and
// the vibrations of a merge and a roll, none with Vibration off.
//   node smoke.mjs BUILD_DIR [--repeat N] [--shots DIR]   (--shots also plays one run and takes
//                                                          the landscape and notch pictures)
import path from 'node:path';
import { serve } from './serve.mjs';
import { PHONE, launch, openGame, started, until, frames, tap, drag, pair, kinds } from './browser.mjs';

// The unit kinds the store holds for the board ("Tile_r1c2=2;...").
const storedKinds = (p) => p.board.split(';').filter(Boolean).map((e) => Number(e.split('=')[1]))
  .sort((a, b) => a - b);

const args = process.argv.slice(2);
const dir = args[0];
const opt = (name, def) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : def; };
const repeat = Number(opt('--repeat', 1));
const shots = opt('--shots', null);

// Buys units until two are of one kind, merges them by touch and waits until the store holds the
// merged board and is copied to IndexedDB. Returns the probe after it and the merged unit.
async function buyAndMerge(page, p) {
  for (let i = 0; !pair(p); ++i) {
    if (i >= 6) throw new Error('no two units of one kind after six buys: ' + JSON.stringify(p));
    const n = p.units.length;
    p = await until(page, 'the BUY button', (p) => p.buy);
    await tap(page, p, p.buy);
    p = await until(page, 'a bought unit', (p) => p.units.length > n);
  }
  const [a, b] = pair(p);
  const before = p.units.length;
  await drag(page, p, a.at, b.at);
  p = await until(page, 'the merge', (p) => p.units.length === before - 1 &&
                  p.units.some((u) => u.kind === a.kind + 1));
  p = await until(page, 'the stored board to hold the merge',
                  (p) => JSON.stringify(storedKinds(p)) === JSON.stringify(kinds(p)));
  await page.waitForFunction(() => Module.rollmergeSaveIdle(), { timeout: 30000 });
  return [p, a];
}

const MiB = 1048576;
const sent = (list) => list.reduce((n, t) => n + t.bytes, 0);

// Runs `expr` in the page without the user gesture that puppeteer's own evaluations carry (they
// would unlock the sound before any touch).
async function quiet(cdp, expr) {
  const r = await cdp.send('Runtime.evaluate', { expression: expr, userGesture: false,
    awaitPromise: true, returnByValue: true });
  if (r.exceptionDetails) throw new Error(`${expr}: ${r.exceptionDetails.exception?.description}`);
  return r.result.value;
}
async function quietUntil(cdp, what, expr, timeout = 120000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const v = await quiet(cdp, expr);
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The phone app: caching, offline play, the install, the first touch's sound, a hidden page.
async function phoneApp(server, url) {
  const log = [];
  const browser = await launch({ args: ['--autoplay-policy=document-user-activation-required'] });
  try {
    server.transfers.length = 0;
    const page = await browser.newPage();
    await page.setViewport(PHONE);
    page.on('console', (m) => log.push(`[${m.type()}] ${m.text()}`));
    page.on('pageerror', (e) => log.push(`[pageerror] ${e.message}`));
    const cdp = await page.createCDPSession();
    // Every vibration the page asks for, recorded in place of the browser's own call.
    await page.evaluateOnNewDocument(() => {
      window.rollmergeVibrations = [];
      Object.defineProperty(Navigator.prototype, 'vibrate', { configurable: true, writable: true,
        value: (p) => { window.rollmergeVibrations.push([].concat(p)); return true; } });
    });
    await page.goto(url);
    const state = await quietUntil(cdp, 'the start', 'document.body.dataset.state');
    if (state !== 'running') throw new Error('the game did not start: ' + state);
    // No sound before a touch: no audio context yet, or a suspended one.
    const audioBefore = await quiet(cdp, "Module.rollmergeAudio?.ctx?.state || 'none'");
    // The worker installs after the start and takes the page over.
    await quiet(cdp, `navigator.serviceWorker.ready.then(() => navigator.serviceWorker.controller ||
      new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r)))
      .then(() => true)`);
    const first = server.transfers.slice();
    const twice = first.filter((t, i) => t.status === 200 &&
      first.findIndex((u) => u.path === t.path && u.status === 200) !== i);
    if (sent(first) > 1.5 * MiB || twice.length)
      throw new Error(`first visit: ${sent(first)} bytes, ${twice.length} fetched twice: ` +
                      JSON.stringify(first));
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    if (installabilityErrors.length)
      throw new Error('not installable: ' + JSON.stringify(installabilityErrors));

    // The first touch (PLAY) lets the sound start.
    let p = JSON.parse(await quietUntil(cdp, 'the PLAY button', `(() => {
      const p = Module.ccall('rollmerge_probe', 'string', [], []);
      return JSON.parse(p).play ? p : null; })()`));
    const [cw, ch] = await quiet(cdp, '[Module.canvas.clientWidth, Module.canvas.clientHeight]');
    await page.touchscreen.tap(p.play[0] * cw / p.size[0], (p.size[1] - p.play[1]) * ch / p.size[1]);
    const audioAfter = await quietUntil(cdp, 'the sound to start',
      "Module.rollmergeAudio?.ctx.state === 'running' && 'running'", 10000)
      .catch(() => quiet(cdp, "Module.rollmergeAudio?.ctx.state || 'none'"));
    if (audioBefore === 'running' || audioAfter !== 'running')
      throw new Error(`sound before a touch: ${audioBefore}, after one: ${audioAfter}`);
    // The game's mixer feeds the worklet: frames are played and the tap's sound is heard.
    const heard = await quietUntil(cdp, 'the worklet to play the game\'s sound',
      'Module.rollmergeAudio.peak > 0.01 && [Module.rollmergeAudio.played, Module.rollmergeAudio.peak]',
      10000).catch(() => quiet(cdp, '[Module.rollmergeAudio.played, Module.rollmergeAudio.peak]'));
    if (!(heard[1] > 0.01)) throw new Error(`no sound heard after the tap: ${JSON.stringify(heard)}`);
    p = await until(page, 'the level to start', (p) => p.playing && !p.play && p.atBoard);
    const vibrations = () => page.evaluate(() => window.rollmergeVibrations.splice(0));
    await vibrations();
    [p] = await buyAndMerge(page, p);
    // The patterns of the haptics backend: a pick-up (medium), a drop that merged (success).
    const merged = JSON.stringify(await vibrations());
    if (merged !== '[[20],[15,60,25]]') throw new Error('a merge vibrated ' + merged);

    // A hidden page: no game time passes and the sound stops; shown again, both go on.
    const other = await browser.newPage();
    await other.bringToFront();
    await page.waitForFunction(() => document.visibilityState === 'hidden', { timeout: 10000 });
    const t0 = await page.evaluate(() => Module._rollmerge_game_time());
    await new Promise((r) => setTimeout(r, 1500));
    const [t1, hiddenAudio] = await page.evaluate(() =>
      [Module._rollmerge_game_time(), Module.rollmergeAudio.ctx.state]);
    await page.bringToFront();
    await other.close();
    await page.waitForFunction(() => document.visibilityState === 'visible');
    await frames(page, 1);
    const t2 = await page.evaluate(() => Module._rollmerge_game_time());
    await frames(page, 5);
    const t3 = await page.evaluate(() => Module._rollmerge_game_time());
    // Shown again: a frame or two of game time (each at most 1/8 s), not the 1.5 s away.
    if (t1 - t0 > 0.01 || hiddenAudio === 'running' || t2 - t1 > 0.5 || !(t3 > t2))
      throw new Error(`hidden for 1.5 s: the game clock went ${t0} -> ${t1} (then ${t2} and ` +
                      `${t3} when shown), the sound was ${hiddenAudio}`);

    // A roll: the pick-up's vibration, and nothing more while the bottle runs.
    const best = p.units.reduce((x, y) => (y.kind > x.kind ? y : x));
    await drag(page, p, best.at, p.roll, { steps: 16 });
    await until(page, 'the run', (p) => !p.atBoard);
    const rolled = JSON.stringify(await vibrations());
    if (rolled !== '[[20]]') throw new Error('a roll vibrated ' + rolled);
    // (One roll may win the level: the panel then stays over the run.)
    p = await until(page, 'the board after the run', (p) => (p.atBoard || !p.playing) &&
                    JSON.stringify(storedKinds(p)) === JSON.stringify(kinds(p)), 60000);
    await page.waitForFunction(() => Module.rollmergeSaveIdle(), { timeout: 30000 });
    const board = p.board;
    // A repeat visit comes from the worker's copy: only the page's revalidations go out.
    server.transfers.length = 0;
    await page.reload();
    await started(page);
    const repeat = server.transfers.slice();
    if (sent(repeat) > 50 * 1024) throw new Error(`repeat visit: ${sent(repeat)} bytes: ` +
                                                 JSON.stringify(repeat));
    // Vibration off in the settings: a unit picked up and put back asks for nothing.
    p = await until(page, 'the gear after the reload', (p) => p.play && p.settings);
    await tap(page, p, p.settings);
    p = await until(page, 'the vibration switch', (p) => p.vibrationToggle);
    await vibrations();
    await tap(page, p, p.vibrationToggle);
    p = await until(page, 'vibration off', (p) => !p.vibration && p.settingsClose);
    await tap(page, p, p.settingsClose);
    p = await until(page, 'PLAY after the settings', (p) => p.play);
    await tap(page, p, p.play);
    p = await until(page, 'the level after the reload', (p) => p.playing && p.atBoard && p.units.length);
    await drag(page, p, p.units[0].at, p.units[0].at, { steps: 2 });
    await page.waitForFunction(() => Module.rollmergeSaveIdle(), { timeout: 30000 });
    const offVibrations = JSON.stringify(await vibrations());
    if (offVibrations !== '[]') throw new Error('with vibration off the page vibrated ' + offVibrations);
    // The audio path of old warned of a deprecated call at every load.
    const deprecated = log.filter((l) => /deprecat/i.test(l));
    if (deprecated.length) throw new Error('the console warned: ' + deprecated[0]);
    // No network at all: the game starts and the merge is there.
    await page.setOfflineMode(true);
    await page.reload();
    await started(page);
    p = await until(page, 'the board offline', (p) => p.board === board);
    await page.setOfflineMode(false);

    // An iPhone's Safari: the Add to Home Screen hint once, not at the next start; and a script
    // error that is not the game's (an extension's, say) does not stop it. (One tab a save: the
    // first one goes.)
    await page.close();
    const ios = await browser.newPage();
    await ios.setViewport(PHONE);
    await ios.setUserAgent('Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) ' +
      'AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1');
    await ios.evaluateOnNewDocument(() => setTimeout(() => { throw new Error('not the game'); }, 0));
    const hint = () => ios.evaluate(() => getComputedStyle(document.getElementById('hint')).display);
    await ios.goto(url);
    await started(ios);
    const hints = [await hint()];
    await ios.reload();
    await started(ios);
    hints.push(await hint());
    if (hints[0] !== 'block' || hints[1] !== 'none')
      throw new Error(`the iOS home screen hint showed ${hints.join(', then ')}`);
    await ios.close();
    console.log(`smoke phone app: first visit ${(sent(first) / MiB).toFixed(2)} MiB in ` +
                `${first.length} requests, repeat visit ${(sent(repeat) / 1024).toFixed(1)} KiB, ` +
                `offline reload kept the board, installable, sound ${audioBefore} -> ${audioAfter} ` +
                `(peak ${heard[1].toFixed(2)}), vibrations merge ${merged} roll ${rolled} off [], ` +
                `hidden clock ${(t1 - t0).toFixed(3)} s in 1.5 s`);
    return true;
  } catch (e) {
    console.error(`smoke phone app: FAILED: ${e.message}\n` + log.slice(-30).join('\n'));
    return false;
  } finally {
    await browser.close();
  }
}

// Pictures of the page turned sideways and under a notch (the insets stand in for a phone's).
async function layoutShots(url, shots) {
  const browser = await launch();
  try {
    for (const [name, viewport, query] of [
      ['web-landscape', { ...PHONE, width: 844, height: 390, isLandscape: true }, ''],
      ['web-notch', PHONE, '?insets=0,47,0,34']]) {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      await page.goto(url + query);
      await started(page);
      let p = await until(page, 'the PLAY button', (p) => p.play);
      await page.screenshot({ path: path.join(shots, `${name}-start.png`) });
      await tap(page, p, p.play);
      p = await until(page, 'the level', (p) => p.playing && p.atBoard && p.buy);
      await frames(page, 30);
      await page.screenshot({ path: path.join(shots, `${name}-board.png`) });
      await page.close();
    }
  } finally {
    await browser.close();
  }
}

async function once(url, round) {
  const log = [];
  const browser = await launch();
  try {
    const t0 = Date.now();
    const page = await openGame(browser, url, log);
    const loadMs = Date.now() - t0;
    let p = await until(page, 'the PLAY button', (p) => p.play);
    if (shots) await page.screenshot({ path: path.join(shots, 'web-start.png') });
    await tap(page, p, p.play);
    p = await until(page, 'the level to start', (p) => p.playing && !p.play && p.atBoard);
    // A phone's narrow page holds the whole board screen, in the game's own display face.
    const [w, h] = p.size;
    const cut = p.cards.filter(([x, y, cw, ch]) => x < 0 || y < 0 || x + cw > w || y + ch > h);
    if (p.cards.length !== 3 || cut.length)
      throw new Error(`upgrade cards off the ${w}x${h} page: ${JSON.stringify(p.cards)}`);
    const noFont = log.filter((l) => /display font .* is not installed/.test(l));
    if (noFont.length) throw new Error('the page lacks the display font: ' + noFont[0]);

    // Buy units until two are of one kind.
    for (let i = 0; !pair(p); ++i) {
      if (i >= 6) throw new Error('no two units of one kind after six buys: ' + JSON.stringify(p));
      const n = p.units.length;
      p = await until(page, 'the BUY button', (p) => p.buy);
      await tap(page, p, p.buy);
      p = await until(page, 'a bought unit', (p) => p.units.length > n);
    }
    // A second tab on the same save says so and never starts.
    const second = await browser.newPage();
    await second.setViewport(PHONE);
    await second.goto(url);
    await second.waitForFunction(() => document.body.dataset.state, { timeout: 120000 });
    const [state2, said2] = await second.evaluate(() =>
      [document.body.dataset.state, document.getElementById('status')?.textContent]);
    if (state2 !== 'other-tab' || said2 !== 'Rollmerge is open in another tab')
      throw new Error(`the second tab did not stand aside: ${state2}, "${said2}"`);
    await page.bringToFront();  // a page in the background gets no frames

    const [a, b] = pair(p);
    const before = p.units.length;
    await drag(page, p, a.at, b.at);
    p = await until(page, 'the merge', (p) => p.units.length === before - 1 &&
                    p.units.some((u) => u.kind === a.kind + 1));
    // The page hidden at once (a phone closing the tab): the merge is stored before the copy.
    const storedAtHide = await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.visibilityState;
      const board = JSON.parse(Module.ccall('rollmerge_probe', 'string', [], [])).board;
      document.dispatchEvent(new Event('visibilitychange'));  // shown again: the game goes on
      return board;
    });
    if (JSON.stringify(storedKinds({ board: storedAtHide })) !== JSON.stringify(kinds(p)))
      throw new Error(`hiding the page right after the merge stored ${storedAtHide}, not ${kinds(p)}`);
    // The second tab going away writes nothing of its older copy over the first tab's save.
    await second.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    await second.waitForFunction(() => Module.rollmergeSaveIdle(), { timeout: 30000 });
    await second.close();
    // The merged board is in the store and the store is copied to IndexedDB.
    p = await until(page, 'the stored board to hold the merge',
                    (p) => JSON.stringify(storedKinds(p)) === JSON.stringify(kinds(p)));
    await page.waitForFunction(() => Module.rollmergeSaveIdle(), { timeout: 30000 });
    if (shots) await page.screenshot({ path: path.join(shots, 'web-merge.png') });
    // A frame the browser's GL refuses draws nothing: the game would play on a black page.
    const glErrors = log.filter((l) => /GL_INVALID|WebGL: INVALID/.test(l));
    if (glErrors.length) throw new Error('the page\'s GL refused the drawing: ' + glErrors[0]);
    const board = p.board, units = kinds(p);

    await page.reload();
    await started(page);
    p = await until(page, 'the board after the reload', (p) => p.units.length === units.length);
    if (p.board !== board || JSON.stringify(kinds(p)) !== JSON.stringify(units))
      throw new Error(`the reload lost the board: had ${board} ${units}, now ${p.board} ${kinds(p)}`);

    // A damaged save in the browser store: the game still starts, says so, and starts afresh.
    await page.evaluate(() => {
      // A new file in its place: the running game keeps writing to the one it has open.
      for (const f of Module.FS.readdir('/save'))
        if (f.startsWith('prefs.db')) Module.FS.unlink('/save/' + f);
      Module.FS.writeFile('/save/prefs.db', 'not a database, whatever it once was'.repeat(200));
      Module.rollmergeSyncSave();
    });
    await page.waitForFunction(() => Module.rollmergeSaveIdle(), { timeout: 30000 });
    log.length = 0;
    await page.reload();
    await started(page);
    p = await until(page, 'the start screen after the damage', (p) => p.play);
    if (!log.some((l) => /prefs: .* is damaged .*moved aside/.test(l)))
      throw new Error('the damaged store was not reported: ' + log.join(' | '));
    if (!(await page.evaluate(() => Module.FS.readdir('/save').some((f) => f.includes('damaged')))))
      throw new Error('the damaged store was not kept aside');

    if (shots) {
      // One run: the strongest unit to the roll spot, a picture once the camera follows it.
      p = await until(page, 'PLAY after the reload', (p) => p.play || p.playing);
      if (p.play) { await tap(page, p, p.play); p = await until(page, 'the level', (p) => p.playing && p.atBoard); }
      const best = p.units.reduce((x, y) => (y.kind > x.kind ? y : x));
      await drag(page, p, best.at, p.roll, { steps: 16 });
      await until(page, 'the run', (p) => !p.atBoard);
      await frames(page, 45);
      await page.screenshot({ path: path.join(shots, 'web-run.png') });
    }
    console.log(`smoke ${round}: loaded in ${loadMs} ms, merged kind ${a.kind} into ${a.kind + 1}, ` +
                `board kept across the reload (${board}) and a second tab, a damaged store set aside`);
    return true;
  } catch (e) {
    console.error(`smoke ${round}: FAILED: ${e.message}\n` + log.slice(-30).join('\n'));
    return false;
  } finally {
    await browser.close();
  }
}

const server = await serve(path.join(dir, 'site'));
const url = `http://127.0.0.1:${server.address().port}/`;
let passed = 0;
for (let i = 1; i <= repeat; ++i) if (await once(url, i)) ++passed;
const app = await phoneApp(server, url);
if (shots) await layoutShots(url, shots);
server.close();
console.log(`smoke: ${passed} of ${repeat} runs passed; the phone app ${app ? 'passed' : 'FAILED'}`);
process.exit(passed === repeat && app ? 0 : 1);
