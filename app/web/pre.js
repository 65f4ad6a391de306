// Runs inside the game's module before main(): mounts the save folder on IndexedDB and loads it
// before the game opens its store, and copies it back after every commit and when the page hides.
Module.preRun = Module.preRun || [];

// One tab per saved game: each tab writes its whole copy of the save back, so a second tab would
// overwrite the first one's progress. A new tab asks on a BroadcastChannel whether an older one
// is open (answers name when each tab started); the younger tab says so and never starts, and
// saves nothing.
Module.preRun.push(function () {
  if (typeof BroadcastChannel === 'undefined') return;
  var channel = new BroadcastChannel('rollmerge-save');
  var me = { since: performance.timeOrigin + performance.now(), id: Math.random() };
  var older = function (other) {
    return other.since < me.since || (other.since === me.since && other.id < me.id);
  };
  var decided = false;
  channel.onmessage = function (e) {
    var m = e.data || {};
    if (m.type === 'hello') channel.postMessage({ type: 'here', since: me.since, id: me.id });
    if (m.type === 'here' && !decided && older(m)) {
      decided = true;
      Module.rollmergeOtherTab = true;
      channel.close();
      if (Module.rollmergeOpenElsewhere) Module.rollmergeOpenElsewhere('Rollmerge is open in another tab');
    }
  };
  window.addEventListener('pagehide', function (e) { if (!e.persisted) channel.close(); });
  addRunDependency('rollmerge-tab');
  channel.postMessage({ type: 'hello', since: me.since, id: me.id });
  // An open tab answers within a few frames; a tab that hears nothing is the only one.
  setTimeout(function () {
    if (Module.rollmergeOtherTab) return;  // the run dependency stays: the game never starts
    decided = true;
    removeRunDependency('rollmerge-tab');
  }, 300);
});

Module.preRun.push(function () {
  FS.mkdir('/save');
  try {
    FS.mount(IDBFS, {}, '/save');
  } catch (e) {
    // No IndexedDB (a locked-down browser): the store lives in memory for this visit.
    console.warn('rollmerge: the browser store is unavailable (' + e + '); progress lasts this visit');
    return;
  }
  addRunDependency('rollmerge-save');
  FS.syncfs(true, function (err) {
    if (err) console.warn('rollmerge: the saved game could not be read from the browser store: ' + err);
    removeRunDependency('rollmerge-save');
  });
});

(function () {
  var running = false, again = false, askedToKeep = false;
  function sync() {
    if (Module.rollmergeOtherTab) return;  // the other tab's save is the one that counts
    // The browser may clear a site's storage under pressure unless asked to keep it.
    if (!askedToKeep && navigator.storage && navigator.storage.persist) {
      askedToKeep = true;
      navigator.storage.persist().then(function (kept) {
        if (!kept) console.log('rollmerge: the browser keeps the saved game as long as it has room');
      }, function () {});
    }
    if (running) { again = true; return; }
    running = true;
    FS.syncfs(false, function (err) {
      running = false;
      if (err) console.error('rollmerge: saving to the browser store failed: ' + err);
      if (Module.rollmergeSaved) Module.rollmergeSaved(err);
      if (again) { again = false; sync(); }
    });
  }
  Module.rollmergeSyncSave = sync;
  // A phone closes a tab by hiding it first: the last copy starts then, after a board save that
  // was still waiting (a merge just made) has run; only after both the game pauses and falls
  // silent. Shown again, it plays on from where it was.
  function hidden() {
    if (Module._rollmerge_save_pending) Module._rollmerge_save_pending();
    sync();
  }
  function audio(on) {
    var ctx = Module.rollmergeAudio && Module.rollmergeAudio.ctx;
    if (!ctx) return;
    Module.rollmergeMuted = !on;
    (on ? ctx.resume() : ctx.suspend()).catch(function () {});
  }
  document.addEventListener('visibilitychange', function () {
    var isHidden = document.visibilityState === 'hidden';
    if (isHidden) hidden();
    if (Module._rollmerge_set_hidden && Module.calledRun) Module._rollmerge_set_hidden(isHidden ? 1 : 0);
    audio(!isHidden);
  });
  window.addEventListener('pagehide', hidden);
  Module.rollmergeSaveIdle = function () { return !running && !again; };
})();
