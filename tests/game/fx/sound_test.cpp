// What the player hears, on the real content, through the recording audio device: a roll level,
// a battle and the cannon level played through the pointer, each event with the clips it started
// (printed as a list), the mix kept under full scale, and nothing heard with the Sound setting
// off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "game/battle/battle_rules.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/shot_battle.h"
#include "game/core/settings_panel.h"
#include "game/fx/sound_cues.h"
#include "game/roll/jar_break_effect.h"
#include "game/support/game_fixture.h"

namespace {

using engine::PlayedSound;
using engine::Vec3;

// Fixture shared by the tests below. A test acts through the pointer or a button, lets frames
// pass, then calls heard() to take the plays recorded since its last call and compares their clip
// names, pitches and volumes. Because each call moves the mark on, the order and placing of the
// calls decide which action a sound is counted under.
class Sound : public test::BoardTest {
 protected:
  // Runs again on a restart. The device is set and listening before the scene loads, so music
  // started by the load is already on the record, and the mark returns to zero with it. A mark
  // kept from a longer earlier run could point past the end of the new list.
  void beforeLoad() override {
    BoardTest::beforeLoad();
    engine::Audio::setDevice(nullptr);
    device().listen(true);
    mark_ = 0;
  }
  engine::NullAudioDevice& device() { return *engine::Audio::nullDevice(); }

  // The plays since the last call, named by what caused them; the whole list is printed.
  std::vector<PlayedSound> heard(const std::string& event) {
    // The tail is copied, so the result stays valid while later plays lengthen the device's own
    // list.
    std::vector<PlayedSound> out(device().played.begin() + std::ptrdiff_t(mark_),
                                 device().played.end());
    // From here on these plays count as reported. Calling heard() and dropping its result is
    // therefore how a test discards sounds it doesn't want in the next window.
    mark_ = device().played.size();
    std::string line = event + ":";
    for (const PlayedSound& p : out) {
      char pitch[32];
      std::snprintf(pitch, sizeof pitch, " x%.2f", p.pitch);
      // A play at pitch 1.25 prints as its clip followed by " x1.25"; a pitch of exactly 1 prints
      // the clip alone.
      line += " " + p.clip + (p.pitch != 1 ? pitch : "") + (p.loop ? " (loop)" : "") +
              (p.muted ? " (muted)" : "");
    }
    log_.push_back(line);
    return out;
  }
  static std::vector<std::string> clips(const std::vector<PlayedSound>& v) {
    std::vector<std::string> out;
    for (const PlayedSound& p : v) out.push_back(p.clip);
    return out;
  }
  // Matches the whole clip path, so "sounds/jar_break.wav" and "sounds/jar_hole.wav" are counted
  // apart.
  static size_t count(const std::vector<PlayedSound>& v, const std::string& clip) {
    return size_t(
        std::count_if(v.begin(), v.end(), [&](const PlayedSound& p) { return p.clip == clip; }));
  }
  // The list is printed here rather than in the tests, so it also appears when an ASSERT has ended
  // a test early.
  void TearDown() override {
    std::string all;
    for (const std::string& l : log_) all += "  " + l + "\n";
    if (!log_.empty()) std::printf("what played:\n%s", all.c_str());
    log_.clear();  // a restart tears down too
    BoardTest::TearDown();
  }

  // Holds the unit on `from` over `to` (a tile, or any point) and lets go.
  void carry(std::string_view from, const Vec3& to) {
    pickUp(unitOn(from));
    // Only x and z are handed on; the height in the target passed by the caller has no effect.
    holdOver(to.x, to.z);
    releaseHere();
    // The release needs frames to be acted on before the caller asks what was heard.
    frames(2);
  }
  // Presses on the unit on `tileId` and holds it over the roll pad until its bottle rolls.
  void roll(std::string_view tileId) {
    auto bottles = [] { return engine::findObjectsOfType<game::BottleRollController>().size(); };
    // Compared with the count after moving to the pad, so a bottle left from an earlier roll isn't
    // mistaken for a new one.
    const size_t before = bottles();
    pickUp(unitOn(tileId));
    // Moves to the pad at most four times and stops at the first new bottle, since one move may
    // not be enough to start the roll.
    for (int i = 0; i < 4 && bottles() == before; ++i) pointAtRollPad();
    // A failed ASSERT in a helper leaves only the helper: the release below is skipped and the
    // calling test carries on.
    ASSERT_GT(bottles(), before) << "a roll from " << tileId;
    releaseHere();
  }
  // Each piece of music sits on its own scene object, and the one playing is the one switched on,
  // so visibility of the object answers the question.
  bool musicOn(const char* name) { return shown(name); }

  // Index in the device's list of the first play that heard() has not yet returned.
  size_t mark_ = 0;
  // One line for each call of heard(), kept until TearDown prints them.
  std::vector<std::string> log_;
};

// Walks through one level in order. The steps depend on each other: the unit moved to Tile_r2c0 is
// the one refused and then merged, and the pitches of earlier windows are compared with later
// ones.
TEST_F(Sound, ARollLevelAnswersEveryActionWithItsClip) {
  // The first level, its army on the board: two pairs to merge and a strong unit to roll.
  restart({{"Level", 0},
           {"Manual", 1},
           {"Coin", 5000},
           {"Tile_r0c0", 1},
           {"Tile_r0c1", 1},
           {"Tile_r1c0", 2},
           {"Tile_r1c1", 2},
           {"Tile_r2c2", 10}});
  settle();
  EXPECT_EQ(clips(heard("the level loads")), std::vector<std::string>{"music/board.song.json"});
  // Read from the device's full list, which heard() leaves untouched.
  EXPECT_TRUE(device().played.back().loop);
  EXPECT_TRUE(musicOn("BoardMusic"));
  play();
  EXPECT_EQ(clips(heard("press PLAY")), std::vector<std::string>{"sounds/tap.wav"});

  ASSERT_TRUE(click("BuyButton"));
  frames(2);
  EXPECT_EQ(clips(heard("buy a unit")), std::vector<std::string>{"sounds/buy.wav"});
  settle();

  pickUp(unitOn("Tile_r0c0"));
  EXPECT_EQ(clips(heard("pick a unit up")), std::vector<std::string>{"sounds/pickup.wav"});
  holdOverTile("Tile_r2c0");
  releaseHere();
  // Kept because its hover, over a free tile, is the base pitch for the hover over a matching unit
  // further down.
  const auto free = heard("put it on a free tile");
  EXPECT_EQ(clips(free), (std::vector<std::string>{"sounds/hover.wav", "sounds/drop.wav"}))
      << "coming over a place sounds once; the tile it was lifted from does not";
  settle();

  // z = 5 lies beyond the tiles, so no hover sounds. The refused unit goes back to Tile_r2c0,
  // where the next step picks it up.
  carry("Tile_r2c0", {0, kLift, 5});
  EXPECT_EQ(clips(heard("let go over the ground beyond the tiles")),
            (std::vector<std::string>{"sounds/pickup.wav", "sounds/refused.wav"}));
  settle();

  // Two merges: the one that makes the higher kind sounds higher.
  carry("Tile_r2c0", tilePos("Tile_r0c1"));
  const auto first = heard("merge two of kind 1");
  // Has to be an ASSERT: the lines below read entries 1 and 2, which a shorter list would not
  // have.
  ASSERT_EQ(clips(first), (std::vector<std::string>{"sounds/pickup.wav", "sounds/hover.wav",
                                                    "sounds/merge.wav"}));
  EXPECT_GT(first[1].pitch, free[0].pitch * 1.2f) << "over a match the hover sounds higher";
  settle();
  carry("Tile_r1c0", tilePos("Tile_r1c1"));
  const auto second = heard("merge two of kind 2");
  ASSERT_EQ(clips(second), (std::vector<std::string>{"sounds/pickup.wav", "sounds/hover.wav",
                                                     "sounds/merge.wav"}));
  EXPECT_FLOAT_EQ(first[2].pitch, 1.f) << "kind 2 as made";
  // Merging two of kind 2 makes kind 3, whose clip must play more than five percent higher than
  // the pitch of 1 used for kind 2.
  EXPECT_GT(second[2].pitch, first[2].pitch * 1.05f);
  settle();

  // Counted before the roll, while the jars are all still standing, to give the exact number of
  // breaks expected from the run.
  const size_t jars = engine::findAllWithTag("Bottle").size();
  ASSERT_GT(jars, 0u);
  roll("Tile_r2c2");
  EXPECT_EQ(clips(heard("roll the strongest unit")),
            (std::vector<std::string>{"sounds/pickup.wav", "sounds/roll_start.wav",
                                      "music/roll.song.json"}));
  EXPECT_TRUE(musicOn("RollMusic"));
  EXPECT_FALSE(musicOn("BoardMusic"));

  // The bottle of power 512 breaks every jar in its way, each once, then wins.
  for (int i = 0; i < 60 * 12 && !shown("LevelCompletePanel"); ++i) frames(1);
  // The wait above gives up after 720 frames, so a run that never wins ends here instead of
  // failing in the sound counts.
  ASSERT_TRUE(shown("LevelCompletePanel"));
  simulate(2);  // the last coins
  const auto run = heard("the run, the win and its coins");
  EXPECT_EQ(count(run, "sounds/jar_break.wav"), jars);
  EXPECT_EQ(count(run, "sounds/jar_hole.wav"), 0u);
  // Coins of the win's transfers that arrive together chime as one crowd: at least one whole
  // run up the scale is heard, and never more than a chime a coin.
  EXPECT_GE(count(run, "sounds/coin.wav"), size_t(fx().numberOfCoins));
  EXPECT_LE(count(run, "sounds/coin.wav"), size_t(fx().coinsArrived()));
  EXPECT_EQ(count(run, "sounds/win.wav"), 1u);
  // Rules out stray effects as well: with the counts above, nothing but breaks, coins and the win
  // cue may sound during the run.
  for (const PlayedSound& p : run)
    EXPECT_TRUE(p.clip == "sounds/jar_break.wav" || p.clip == "sounds/coin.wav" ||
                p.clip == "sounds/win.wav")
        << p.clip;
  EXPECT_EQ(game::SoundCues::instance->music(), game::SoundCues::Music::None)
      << "the end's cue sounds alone";
  EXPECT_FALSE(musicOn("RollMusic"));
  // Silence would pass the upper bound below, so this first shows that something reached the mix.
  EXPECT_GT(device().heardPeak(), 0.05f);
  EXPECT_LT(device().heardPeak(), 1.f) << "what played at once stays under full scale";
}

TEST_F(Sound, TheLoudestRunOfEveryRollLevelStaysUnderFullScale) {
  // A bottle of power 512 breaks every jar it meets, the most breaks at once a level has.
  for (int level : test::rollLevelIndices()) {
    SCOPED_TRACE("level index " + std::to_string(level));
    // A fresh start for each level puts the same unit of kind 10 on the board, whatever the level
    // before did to it.
    restart({{"Level", level}, {"Manual", 1}, {"Tile_r0c0", 10}});
    settle();
    play();
    // Called to empty the window, so that the next one holds the roll and its run alone.
    heard("level " + std::to_string(level) + " loads, PLAY");
    roll("Tile_r0c0");
    for (int i = 0; i < 60 * 8 && !shown("LevelCompletePanel"); ++i) frames(1);
    simulate(2);
    const auto run = heard("level " + std::to_string(level) + "'s run");
    // Without a break the peak would say nothing about crowded breaks. Reaching the win panel
    // isn't required here; the loop above merely stops early when it shows.
    EXPECT_GT(count(run, "sounds/jar_break.wav"), 0u);
    std::printf("level index %d: %zu breaks, loudest sample heard %.3f\n", level,
                count(run, "sounds/jar_break.wav"), device().heardPeak());
    EXPECT_LT(device().heardPeak(), 1.f);
  }
}

TEST_F(Sound, AWeakBottleHolesAJarAndTheLastChanceFailsToTheFailCue) {
  // A kind-1 bottle against the second level's stronger jars, on the last of the five chances.
  restart({{"Level", 1}, {"Manual", 1}, {"Coin", 0}, {"Tile_r0c0", 1}, {"Tile_r0c1", 1}});
  settle();
  play();
  heard("the level loads, PLAY");
  // Four chances count as used, which makes the next roll the fifth and last.
  gm().noOfChances = 4;
  roll("Tile_r0c0");
  EXPECT_EQ(clips(heard("roll the weakest unit")),
            (std::vector<std::string>{"sounds/pickup.wav", "sounds/roll_start.wav",
                                      "music/roll.song.json"}));
  // The wait is split at 4.8 s so that this window ends while only jars have sounded. The fail cue
  // belongs to the following 1.5 s, and letting it in here would break the loop over the run.
  simulate(4.8f);
  const auto run = heard("its run");
  EXPECT_GT(count(run, "sounds/jar_hole.wav"), 0u) << "a weaker bottle holes a jar";
  for (const PlayedSound& p : run)
    EXPECT_TRUE(p.clip == "sounds/jar_hole.wav" || p.clip == "sounds/jar_break.wav") << p.clip;
  simulate(1.5f);
  ASSERT_TRUE(shown("LevelFailPanel"));
  const auto end = heard("the camera's return on the fifth chance");
  EXPECT_EQ(count(end, "sounds/fail.wav"), 1u);
  EXPECT_EQ(count(end, "sounds/win.wav"), 0u);
  EXPECT_EQ(count(end, "music/board.song.json"), 0u) << "no music comes back for the end";
  EXPECT_EQ(game::SoundCues::instance->music(), game::SoundCues::Music::None);
}

TEST_F(Sound, BiggerJarsBreakLowerAndLouder) {
  struct Case {
    const char* jar;
  } cases[] = {{"jars/clay"}, {"jars/big"}};
  // Filled in the order of the cases: entry 0 is the clay jar, entry 1 the big one.
  std::vector<PlayedSound> breaks;
  // Drops the music started by the load, which would otherwise stand first in the clay jar's list.
  heard("the level loads");
  for (const Case& c : cases) {
    const engine::TemplateRef t = engine::SceneLoader::getTemplate(c.jar);
    ASSERT_TRUE(t) << c.jar;
    engine::SceneObject* jar = engine::instantiate(t, {30, 0, 0}, engine::kIdentity);
    ASSERT_NE(jar, nullptr);
    auto* effect = jar->getComponent<game::JarBreakEffect>();
    ASSERT_NE(effect, nullptr);
    effect->BreakJar(jar->position());
    effect->BreakJar(jar->position());  // broken once: no second sound
    advanceRealTime(0.5f);              // apart, so that neither is crowded
    const auto got = heard(std::string("break ") + c.jar);
    // The exact one-entry list proves two things: the first call sounded, and the repeated call on
    // the broken jar did not.
    ASSERT_EQ(clips(got), std::vector<std::string>{"sounds/jar_break.wav"}) << c.jar;
    breaks.push_back(got[0]);
  }
  EXPECT_LT(breaks[1].pitch, breaks[0].pitch * 0.95f);
  EXPECT_GT(breaks[1].volume, breaks[0].volume);
}

// The battle may end either way, so the test follows whichever side wins and ties the counts to
// what really happened: launches to shots made, shell hits to warnings given, and the closing cue
// to the panel shown.
TEST_F(Sound, ABattleSoundsItsLaunchesLandingsShellsAndFlag) {
  restart({{"Level", test::levelIndex("levels/04_battle")},
           {"Manual", 1},
           {"Tile_r0c0", 2},
           {"Tile_r0c1", 1}});
  frames(3);
  EXPECT_EQ(clips(heard("the battle level loads")),
            std::vector<std::string>{"music/board.song.json"});
  ASSERT_TRUE(click("PlayButton"));
  frames(2);
  EXPECT_EQ(clips(heard("press PLAY")), std::vector<std::string>{"sounds/tap.wav"});
  tapUi("BattleButton");
  frames(2);
  auto* events = game::LevelEventsManager::instance.get();
  ASSERT_TRUE(events && events->gameStarted);
  EXPECT_EQ(clips(heard("FIGHT!")),
            (std::vector<std::string>{"sounds/tap.wav", "music/battle.song.json"}));
  EXPECT_TRUE(musicOn("BattleMusic"));
  EXPECT_FALSE(musicOn("BoardMusic"));

  auto* rules = engine::findObjectOfType<game::BattleRules>();
  ASSERT_NE(rules, nullptr);
  // Short shots, far from the enemies: each lands, and the turrets pick the army off.
  std::vector<PlayedSound> all;
  // Adds a window to the whole battle's list and hands it back, so one call of heard() serves both
  // the check of that step and the totals at the end.
  auto keep = [&](const std::vector<PlayedSound>& v) {
    all.insert(all.end(), v.begin(), v.end());
    return v;
  };
  int launched = 0;
  for (int shot = 0; shot < 4 && !events->gameOver; ++shot) {
    // The pointer is held for four frames and then let go at the same point, which launches a
    // short shot.
    for (int i = 0; i < 4; ++i) {
      engine::Input::injectPointer({40, 150}, true);
      frames(1);
    }
    engine::Input::injectPointer({40, 150}, false);
    frames(1);
    // Leaving before heard() loses nothing: whatever sounded since the last window falls into the
    // closing one.
    if (!rules->flyingUnit()) break;  // no unit left to launch
    ++launched;
    EXPECT_EQ(count(keep(heard("aim and let go")), "sounds/launch.wav"), 1u);
    for (int i = 0; i < 600 && rules->flyingUnit(); ++i) frames(1);
    EXPECT_EQ(count(keep(heard("its flight")), "sounds/landing.wav"), 1u);
    // The first landing waits out the turrets' first shells, which would not come once the
    // army has nothing left to fire.
    if (launched == 1) {
      // Two waits: up to 1200 frames for a first shell to appear, then up to 300 for the air to be
      // clear of shells.
      for (int i = 0; i < 60 * 20 && !rules->shellsInFlight(); ++i) frames(1);
      for (int i = 0; i < 60 * 5 && rules->shellsInFlight(); ++i) frames(1);
      keep(heard("the turrets' first shell"));
    }
  }
  EXPECT_GT(launched, 0);
  // Up to 3600 frames for the turrets to settle the battle; the ASSERT on the two panels below
  // catches one still undecided.
  for (int i = 0; i < 60 * 60 && !shown("LevelFailPanel") && !shown("LevelCompletePanel"); ++i)
    frames(1);
  simulate(1);
  const auto rest = keep(heard("the turrets' fire until a side is gone, and the end"));
  EXPECT_EQ(count(all, "sounds/launch.wav"), size_t(launched));
  EXPECT_GT(count(all, "sounds/shell_warning.wav"), 0u);
  // A shell still in the air when the last unit falls is taken away unlanded.
  EXPECT_GT(count(all, "sounds/shell_hit.wav"), 0u);
  EXPECT_LE(count(all, "sounds/shell_hit.wav"), count(all, "sounds/shell_warning.wav"));
  EXPECT_EQ(count(rest, "sounds/flag.wav"), 1u);
  // On a loss, for example, the closing window must hold one fail cue and the whole battle no win
  // cue.
  const bool won = shown("LevelCompletePanel");
  ASSERT_TRUE(won || shown("LevelFailPanel"));
  EXPECT_EQ(count(rest, won ? "sounds/win.wav" : "sounds/fail.wav"), 1u);
  EXPECT_EQ(count(all, won ? "sounds/fail.wav" : "sounds/win.wav"), 0u);
  EXPECT_FALSE(musicOn("BattleMusic"));
}

TEST_F(Sound, TheCannonsShotsLaunchAndLandOnTheFieldsGround) {
  restart({{"Level", test::levelIndex("levels/06_cannon")},
           {"Manual", 1},
           {"Tile_r0c0", 3},
           {"Tile_r0c1", 2}});
  frames(3);
  ASSERT_TRUE(click("PlayButton"));
  frames(2);
  heard("the cannon level loads, PLAY");
  tapUi("BattleButton");
  frames(100);
  EXPECT_EQ(clips(heard("FIGHT!")),
            (std::vector<std::string>{"sounds/tap.wav", "music/battle.song.json"}));
  auto* shots = game::ShotBattle::instance.get();
  ASSERT_NE(shots, nullptr);
  size_t landings = 0;
  // Fires at most the level's own number of shots and stops once either panel is up, since the
  // list expected after each tap is one launch exactly.
  for (int i = 0; i < shots->shots && !shown("LevelCompletePanel") && !shown("LevelFailPanel");
       ++i) {
    tapUi("FireButton");
    frames(1);
    EXPECT_EQ(clips(heard("FIRE")), std::vector<std::string>{"sounds/launch.wav"});
    // The flight has to be over before the next tap, or its landing would turn up in the list of
    // the next FIRE.
    for (int f = 0; f < 600 && shots->ballsInFlight() > 0; ++f) frames(1);
    const auto flight = heard("the ball's flight");
    EXPECT_LE(count(flight, "sounds/landing.wav"), 1u) << "a ball lands once, or bounces away";
    landings += count(flight, "sounds/landing.wav");
  }
  // A single shot may bounce away without a landing, so the sum over the shots is what must be
  // above zero.
  EXPECT_GT(landings, 0u);
}

// Repeats the kinds of action that sound in the first test (tap, buy, merge, refusal, roll, win)
// with the setting stored as off before the load.
TEST_F(Sound, WithSoundOffNothingIsHeardAndSwitchingItOnBringsTheMusicBack) {
  restart({{"Level", 0},
           {"Manual", 1},
           {"Coin", 5000},
           {"Sound", 0},
           {"Tile_r0c0", 1},
           {"Tile_r0c1", 1},
           {"Tile_r2c2", 10}});
  settle();
  play();
  ASSERT_TRUE(click("BuyButton"));
  settle();
  carry("Tile_r0c0", tilePos("Tile_r0c1"));
  settle();
  carry("Tile_r0c1", {0, kLift, 5});
  roll("Tile_r2c2");
  for (int i = 0; i < 60 * 12 && !shown("LevelCompletePanel"); ++i) frames(1);
  ASSERT_TRUE(shown("LevelCompletePanel"));
  // Nothing was taken from the list since the restart, so this one window covers the load and the
  // level to its end.
  const auto all = heard("a whole level with Sound off");
  // Only the music loops started, under the mute; not one effect.
  EXPECT_EQ(clips(all),
            (std::vector<std::string>{"music/board.song.json", "music/roll.song.json"}));
  for (const PlayedSound& p : all) EXPECT_TRUE(p.muted) << p.clip;
  EXPECT_EQ(device().heardPeak(), 0.f);

  // On the next level, Sound switched on from the settings: the music already playing is heard.
  ASSERT_TRUE(click("NextLevelButton"));
  finishReload();
  settle();
  EXPECT_EQ(device().heardPeak(), 0.f);
  engine::findObjectOfType<game::SettingsPanel>(true)->SetSound(true);
  // Time for the music to reach a level that can be heard, should it still be fading in.
  simulate(1.5f);
  EXPECT_GT(device().heardPeak(), 0.02f);
  heard("Sound switched on");
}

// Guards the level that a fade aims for: if a switch took the half-faded volume as the music's
// own, the board music would come back too quiet.
TEST_F(Sound, MusicSwitchedInTheMiddleOfItsFadeComesBackAtItsFullLevel) {
  simulate(2);
  const float full =
      game::SoundCues::instance->boardMusic->getComponent<engine::AudioSource>()->volume;
  // Keeps the comparison below meaningful. With a full level of 0.2, the volume after 0.3 s has to
  // be under 0.1.
  ASSERT_GT(full, 0.05f) << "the fade in at load reaches the scene's level";
  restart({});
  // Looked up after the restart, because the objects found before it belong to the scene that was
  // torn down.
  auto* cues = game::SoundCues::instance.get();
  auto* board = cues->boardMusic->getComponent<engine::AudioSource>();
  simulate(0.3f);
  EXPECT_LT(board->volume, full * 0.5f) << "fading in";
  // Interrupts the board music's fade in, and its object is switched off at once rather than after
  // a fade out.
  game::SoundCues::PlayMusic(game::SoundCues::Music::Roll);
  EXPECT_EQ(cues->music(), game::SoundCues::Music::Roll);
  EXPECT_FALSE(board->object()->activeSelf());
  simulate(2);
  game::SoundCues::PlayMusic(game::SoundCues::Music::Board);
  simulate(2);
  EXPECT_NEAR(board->volume, full, 1e-4);
  EXPECT_TRUE(board->isPlaying());
  EXPECT_FALSE(cues->rollMusic->getComponent<engine::AudioSource>()->isPlaying());
}

TEST_F(Sound, ACueCrowdedByItsOwnRecentPlaysSoundsSofterAndPastItsLimitNotAtAll) {
  auto* cues = game::SoundCues::instance.get();
  heard("the level loads");
  // Two more plays than the limit, with no time passing between them; the last two must leave no
  // record at all.
  for (int i = 0; i < cues->crowdLimit + 2; ++i) game::SoundCues::Play("JarBreak");
  const auto together = heard("breaks in one frame");
  ASSERT_EQ(together.size(), size_t(cues->crowdLimit));
  // Each play is softer than the one before by the same factor: with a factor of 0.5 the volumes
  // would run 1, 0.5, 0.25.
  for (size_t i = 1; i < together.size(); ++i)
    EXPECT_NEAR(together[i].volume, together[i - 1].volume * cues->crowdFactor, 1e-5);
  // Crowding is counted for each cue by itself, so a different cue still plays in the same moment.
  game::SoundCues::Play("Pickup");
  EXPECT_EQ(clips(heard("another cue meanwhile")), std::vector<std::string>{"sounds/pickup.wav"});
  // One and a half windows later the earlier breaks no longer count, and the next one is back at
  // the first one's volume.
  advanceRealTime(cues->crowdWindow * 1.5f);
  game::SoundCues::Play("JarBreak");
  const auto later = heard("a break after the crowd");
  ASSERT_EQ(later.size(), 1u);
  EXPECT_FLOAT_EQ(later[0].volume, together[0].volume);
}

TEST_F(Sound, EveryCueHasItsClipAndEveryClipStaysUnderFullScale) {
  auto* cues = game::SoundCues::instance.get();
  ASSERT_NE(cues, nullptr);
  const char* names[] = {"Tap",     "Pickup",    "Hover",        "Merge",    "Drop", "Buy",
                         "Refused", "RollStart", "JarBreak",     "JarHole",  "Coin", "Upgrade",
                         "Launch",  "Landing",   "ShellWarning", "ShellHit", "Flag"};
  for (const char* n : names) {
    // A cue is found by name: "Tap" is played by the child object "TapSound". A new cue needs its
    // object named this way and its name added to the list above.
    engine::SceneObject* o = cues->object()->find(std::string(n) + "Sound");
    ASSERT_NE(o, nullptr) << n;
    auto* source = o->getComponent<engine::AudioSource>();
    ASSERT_NE(source, nullptr) << n;
    // A cue that played on awake would sound at every scene load.
    EXPECT_FALSE(source->playOnAwake) << n;
    auto clip = engine::AudioClip::get(source->clip);
    ASSERT_TRUE(clip) << n;
    float peak = 0;
    for (float s : clip->samples()) peak = std::max(peak, std::fabs(s));
    // The bound is on the loudest sample as played: a peak of 0.9 at volume 0.8 gives 0.72 and
    // passes. The line below tests the raw samples instead, to catch a clip that is almost silent.
    EXPECT_LT(peak * source->volume, 0.75f) << n;
    EXPECT_GT(peak, 0.1f) << n;
  }
  for (auto* music : {cues->boardMusic.get(), cues->rollMusic.get(), cues->battleMusic.get()}) {
    ASSERT_NE(music, nullptr);
    auto* source = music->getComponent<engine::AudioSource>();
    ASSERT_TRUE(source && source->loop);
    auto clip = engine::AudioClip::get(source->clip);
    ASSERT_TRUE(clip) << source->clip;
    EXPECT_GT(clip->length(), 2.f) << source->clip;
    EXPECT_LT(clip->length(), 12.f) << source->clip;
    EXPECT_LE(source->volume, 0.3f) << "quiet under the effects";
  }
  // Taken before the unknown cue is asked for, to show afterwards that neither call reached the
  // device.
  const size_t before = device().played.size();
  game::SoundCues::Play("NoSuchCue");
  game::SoundCues::Play("NoSuchCue");
  // Two calls, one log entry: a missing cue asked for repeatedly must not fill the log.
  int named = 0;
  for (const auto& e : engine::log::entries())
    if (e.text.find("no cue named 'NoSuchCue'") != std::string::npos) ++named;
  EXPECT_EQ(named, 1) << "an unknown cue is named once";
  EXPECT_EQ(device().played.size(), before);
  EXPECT_FALSE(loggedError("audio:"));
}

}  // namespace
