// The test binary under node sees none of the shell's environment; the runner shards the suite
// through the test framework's own variables, so those (and only those) are passed in.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (const key of ['GTEST_TOTAL_SHARDS', 'GTEST_SHARD_INDEX']) {
    if (process.env[key] !== undefined) ENV[key] = process.env[key];
  }
});
