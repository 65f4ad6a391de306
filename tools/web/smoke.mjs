// The browser build's smoke test: the page loads, PLAY is pressed, the upgrade cards fit the
// phone's page and the titles have their own face, a second tab stands aside, two units merge by
// touch and are stored when the page hides at once, the page is reloaded and the board is still
// there.
//   node smoke.mjs BUILD_DIR [--repeat N] [--shots DIR]   (--shots also plays one run)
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
      return JSON.parse(Module.ccall('rollmerge_probe', 'string', [], [])).board;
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

const server = await serve(dir);
const url = `http://127.0.0.1:${server.address().port}/`;
let passed = 0;
for (let i = 1; i <= repeat; ++i) if (await once(url, i)) ++passed;
server.close();
console.log(`smoke: ${passed} of ${repeat} runs passed`);
process.exit(passed === repeat ? 0 : 1);
