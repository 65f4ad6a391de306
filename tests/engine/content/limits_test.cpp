/*
 * Hands the loader scene texts that go past a content limit and checks that it returns false, logs
 * one error and leaves the scene without roots. chain() builds the deeply nested texts and
 * expectRefused() does the load and the checks. The last test runs checkContentLimits() directly
 * on the shipped JSON files, with limits it sets itself.
 */
#include "engine/content/limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/content/loader.h"
#include "support/content_fixture.h"

namespace test {
namespace {
using engine::SceneLoader;

// `levels` objects, each the only child of the one before.
std::string chain(int levels) {
  std::string text = R"({"objects": [)";
  // Both loops start at 1 because the innermost object, written between them, is a level of its
  // own: chain(2) opens one parent, adds one leaf and closes one parent.
  for (int i = 1; i < levels; ++i) text += R"({"name": "L", "children": [)";
  text += R"({"name": "L"})";
  for (int i = 1; i < levels; ++i) text += "]}";
  return text + "]}";
}

class LimitsTest : public ContentFixture {
 protected:
  // The file is refused with one error, nothing of it built.
  void expectRefused(const std::string& text, const std::string& message) {
    // Cleared first, so that the count of one below covers this load alone.
    engine::log::clear();
    EXPECT_FALSE(SceneLoader::loadFromString(scene(), text, "bad.json"));
    EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 1);
    auto kept = engine::log::entries();
    std::string got = kept.empty() ? "" : kept.back().text;
    EXPECT_NE(got.find(message), std::string::npos)
        << "wanted: " << message << "\ngot: " << got.substr(0, 400);
    EXPECT_TRUE(scene().roots().empty());
  }
};

TEST_F(LimitsTest, ValuesPastTheLimitsAreRefusedNamingFileAndPointer) {
  const std::string longText(5000, 'x');
  std::string wide = "[";
  // One item more than the 10000 named in the expected message.
  for (int i = 0; i < 10001; ++i) wide += i ? ",0" : "0";
  wide += "]";
  // The message is a part to be found in the logged text, so chain(200) can be listed twice, once
  // for its pointer and once for its reason.
  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {R"({"objects": [{"name": "A", "position": [0, 1e999, 0]}]})",
       "content: bad.json: malformed JSON: "},
      {R"({"objects": [{"name": "A", "position": [0, -2e10, 0]}]})",
       "content: bad.json: /objects/0/position/1: the number -20000000000.0 is outside"},
      {R"({"objects": [{"name": ")" + longText + R"("}]})",
       "content: bad.json: /objects/0/name: a string of 5000 bytes is longer than 4096"},
      {R"({"objects": [{")" + longText + R"(": 1}]})",
       "content: bad.json: /objects/0/" + std::string(32, 'x') + "...: a key of 5000 bytes"},
      {R"({"objects": [{"name": "A", "position": )" + wide + "}]}",
       "content: bad.json: /objects/0/position: an array of 10001 items is larger than 10000"},
      {R"({"objects": [{"name": "a/b~c", "x": 0}], "templates": {"t/1": {"n": 1e11}}})",
       "content: bad.json: /templates/t~11/n: the number"},
      {chain(200), "content: bad.json: /objects/0/children/0/children/0/"},
      {chain(200), "nested deeper than 128 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expectRefused(c.json, c.message);
  }
}

// Deep enough to overflow the stack of the recursive builder: refused before it runs.
TEST_F(LimitsTest, AChainOfTwentyThousandChildrenIsRefusedNotACrash) {
  expectRefused(chain(20000), "nested deeper than 128 levels");
  engine::log::clear();
  // 60 objects nest 121 containers: the root, its array, the 60 objects and the 59 arrays between
  // them. That stays under 128, so the load succeeds.
  ASSERT_TRUE(SceneLoader::loadFromString(scene(), chain(60), "fine.json"));
  EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 0);
}

TEST_F(LimitsTest, TheShippedContentKeepsTheLimitsWithRoomToSpare) {
  engine::ContentLimits tight;
  tight.maxDepth = 32;
  tight.maxStringBytes = 256;
  tight.maxMembers = 1000;
  tight.maxMagnitude = 1e9;
  for (const auto& e : std::filesystem::recursive_directory_iterator(SceneLoader::contentRoot())) {
    if (e.path().extension() != ".json") continue;
    std::ifstream in(e.path());
    auto j = nlohmann::json::parse(in);
    // An empty string means that no limit was broken.
    EXPECT_EQ(engine::checkContentLimits(j, e.path().string(), tight), "");
  }
}

}  // namespace
}  // namespace test
