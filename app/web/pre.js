// Runs inside the game's module before main(): mounts the save folder on IndexedDB and loads it
// before the game opens its store, and copies it back after every commit and when the page hides.
Module.preRun = Module.preRun || [];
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
  var running = false, again = false;
  function sync() {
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
  // A phone closes a tab by hiding it first: the last copy starts then.
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') sync();
  });
  window.addEventListener('pagehide', sync);
  Module.rollmergeSaveIdle = function () { return !running && !again; };
})();
