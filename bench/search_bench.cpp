// Searches by type and by tag in a scene of 400 active objects of which 15 are tiles (the
// board's 15 TileReferences, tagged "Tile"), as CheckAllTilesFilled runs every frame, against
// building the same result from a vector of those 15 components; and the walk over the whole
// tree that such a search costs without the index (the search that includes inactive objects).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/runtime.h"
#include "game/board/tile_references.h"

namespace {
using namespace engine;

class Filler : public Component {
  ENGINE_COMPONENT(Filler)
};
class OtherFiller : public Component {
  ENGINE_COMPONENT(OtherFiller)
};

constexpr int kObjects = 400, kTiles = 15;

struct World {
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
  std::vector<game::TileReferences*> tiles;
  World() {
    Scene& s = rt->activeScene();
    int made = 0;
    // UI and managers first, the board in the middle, props after, as the game's scene has it.
    auto tree = [&](const char* name, int count) {
      SceneObject* root = s.createObject(name);
      ++made;
      SceneObject* parent = root;
      for (int i = 0; i < count; ++i, ++made) {
        SceneObject* o = s.createObject(name + std::to_string(i), i % 4 ? parent : root);
        o->addComponent<Filler>();
        if (i % 3 == 0) o->addComponent<OtherFiller>();
        if (i % 4 == 0) parent = o;
      }
    };
    tree("Canvas", 150);
    SceneObject* board = s.createObject("Board");
    ++made;
    for (int t = 0; t < kTiles; ++t, ++made) {
      SceneObject* tile = s.createObject("Tile" + std::to_string(t), board);
      tile->setTag("Tile");
      tiles.push_back(tile->addComponent<game::TileReferences>());
    }
    tree("Level", kObjects - made - 1);
    rt->step(0);
  }
};

void BM_FindTilesByType(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    std::vector<game::TileReferences*> found = findObjectsOfType<game::TileReferences>();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["found"] = double(findObjectsOfType<game::TileReferences>().size());
}
BENCHMARK(BM_FindTilesByType);

void BM_FindTilesByTag(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    std::vector<SceneObject*> found = findAllWithTag("Tile");
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["found"] = double(findAllWithTag("Tile").size());
}
BENCHMARK(BM_FindTilesByTag);

void BM_VectorOfTheTiles(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    std::vector<game::TileReferences*> found;
    found.reserve(w.tiles.size());
    for (game::TileReferences* t : w.tiles) found.push_back(t);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["found"] = double(w.tiles.size());
}
BENCHMARK(BM_VectorOfTheTiles);

void BM_WalkTheTreeForTiles(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    std::vector<game::TileReferences*> found = findObjectsOfType<game::TileReferences>(true);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_WalkTheTreeForTiles);

}  // namespace
