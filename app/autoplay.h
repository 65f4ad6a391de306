// The autoplay player: plays level attempts through the same pointer input as a person (buys
// when it can, merges the best pairs, rolls its strongest unit, buys upgrades, presses next or
// restart) and prints one JSON line of totals. Same options and seed, same line. Two models: the
// exact one (frame-exact, what is possible) and the person-like one (autoplay_person.h: a
// finger's errors and delays, a newcomer's greed, only what the screen shows: what is felt).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"

namespace app {

// The tally of the attempts made at one level (by its index in the level list, from 0).
struct LevelTally {
  std::string kind;  // "roll", "battle", "cannon" or "drawing"; empty until played
  int attempts = 0;
  int wins = 0;
  int rolls = 0;
  int64_t coinsEarned = 0;
  int64_t winCoins = 0;  // earned by this level's wins
  int64_t coinsSpent = 0;
};

struct AutoplayResult {
  std::string player = "exact";
  int attempts = 0;
  int wins = 0;
  int fails = 0;
  int finishWins = 0;
  int clearingWins = 0;
  int battleWins = 0;  // battle levels, counted apart from wins and fails (the roll levels')
  int battleFails = 0;
  int shotWins = 0;  // the cannon and drawing levels, apart again
  int shotFails = 0;
  int rolls = 0;
  int64_t coinsEarned = 0;
  int64_t coinsSpent = 0;
  int highestKind = 0;
  int64_t frames = 0;
  double gameSeconds = 0;
  std::vector<LevelTally> levels;  // by level index; levels never played have zero attempts
  // Played from stores: every attempt began afresh from one, so the win share is a rate.
  bool fromStore = false;
  int needKind = 0;  // the lowest unit kind whose bottle breaks the strongest jar (0: no jar)
  std::vector<double> attemptSeconds;  // game seconds of each attempt that came to an end
  bool errorLogged = false;
  // One line, keys in the order above (errorLogged left out, fromStore as "winRate", "winLow"
  // and "winHigh": the wins of every kind over the attempts, with its 95 % Wilson interval,
  // then "needKind" and "medianSeconds", the median of attemptSeconds); "levels" lists each
  // level played as {"level": its number from 1, then the tally's keys}.
  std::string toJson() const;
  LevelTally& level(int index);  // grows the list as needed
  // Adds another run's counts (the player's name and highest kind merge too).
  void add(const AutoplayResult& other);
};

// The 95 % Wilson score interval of `wins` out of `n` (both 0 when n is 0).
void wilsonInterval(int wins, int n, double& low, double& high);

// Plays options.autoplay attempts headless with options.seed, in a runtime of its own, using
// options.prefsPath as the store (empty: in memory only). Prints toJson() to stdout.
// With options.fromStores, each attempt gets a runtime of its own on a fresh copy of the next
// store (at options.prefsPath, or in the temporary folder), and units past options.maxKind on
// the stored board come back at the cap; with options.saveStores, the store is copied there as
// "seed<S>-level<LL>.db" when a level is first reached.
// Returns the process exit code (0 when it ran; 1 when the content could not be loaded).
int runAutoplay(const Options& options);
// The same, without printing; for tests and the bench.
AutoplayResult playAutoplay(const Options& options);
// Points the process's store at a fresh copy of `store` made at `work` (anything left there is
// removed first). False, with the reason in `why` and the store in memory only, when the copy
// cannot be made or played from.
bool openStoreCopy(const std::string& store, const std::string& work, std::string& why);

}  // namespace app
