// Fonts found through fontconfig, glyphs rasterised by FreeType into one shared atlas, and the
// text layout used both for drawing and for measuring. Not part of the public API.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ui/ui.h"

namespace engine::ui_detail {

struct Glyph {
  int x = 0, y = 0, w = 0, h = 0;  // atlas pixels (rows top first)
  int bearingX = 0, bearingY = 0;  // pixels from the pen to the bitmap's left and top
  float advance = 0;               // pixels
};

struct GlyphQuad {
  Vec2 min, max;      // pixels (y up)
  Vec2 uvMin, uvMax;  // atlas (v down: uvMin is the top-left)
};

class TextEngine {
 public:
  static TextEngine& get();
  ~TextEngine();

  // A face for the family (fontconfig pattern, "" = DejaVu Sans); -1 (logged once) when none.
  int face(const std::string& family, bool bold);
  struct Metrics {
    float ascender = 0, descender = 0, lineHeight = 0;  // pixels; descender negative
  };
  Metrics metrics(int face, int pixelSize);
  // The glyph at a pixel size, rasterised into the atlas on first use.
  const Glyph& glyph(int face, int pixelSize, uint32_t codepoint);

  // Lays `text` out in `rect` (pixels, y up) at `pixelsPerUnit` pixels per text unit.
  // Appends one quad per visible glyph. Returns the atlas generation the quads refer to.
  uint64_t layout(const Text& text, const Rect& rect, float pixelsPerUnit,
                  std::vector<GlyphQuad>& out);
  // Size of the laid-out block in pixels (widest line, line count x line height).
  Vec2 measure(const Text& text, float pixelsPerUnit, float wrapWidth);

  // The atlas: one byte of coverage per pixel, rows top first.
  int atlasSize() const { return atlasSize_; }
  const std::vector<uint8_t>& atlasPixels() const { return atlas_; }
  uint64_t generation() const { return generation_; }  // bumps when the atlas restarts
  uint64_t version() const { return version_; }        // bumps on every change
  // Empties the atlas (a new generation). A renderer starting calls it, so where its glyphs sit,
  // and with that its frames' pixels, depend on nothing drawn before it.
  void startOver() { resetAtlas(); }
  void noteFontconfigUsed() { usedFontconfig_ = true; }

 private:
  TextEngine();
  struct Face;
  struct Line {
    size_t begin, end;  // codepoint range
    float width;
  };
  // Wrapped lines as even as the same number of lines allows, so no line is left with a lone
  // word: the narrowest width that keeps the count the greedy fill gives at wrapWidth.
  void splitLines(const std::vector<uint32_t>& cps, int face, int px, float wrapWidth,
                  std::vector<Line>& lines);
  void fillLines(const std::vector<uint32_t>& cps, int face, int px, float wrapWidth,
                 std::vector<Line>& lines);
  void resetAtlas();

  void* library_ = nullptr;  // FT_Library
  std::vector<std::unique_ptr<Face>> faces_;
  std::unordered_map<std::string, int> faceByName_;
  std::unordered_map<uint64_t, Glyph> glyphs_;
  std::unordered_map<uint64_t, Metrics> metrics_;
  std::vector<uint8_t> atlas_;
  int atlasSize_ = 1024;
  int shelfX_ = 1, shelfY_ = 1, shelfH_ = 0;
  uint64_t generation_ = 1, version_ = 1;
  bool usedFontconfig_ = false;
};

// UTF-8 to code points (malformed bytes become U+FFFD).
std::vector<uint32_t> decodeUtf8(const std::string& s);

// The platform's font lookup (fontconfig on the desktop, the bundled files in the browser): the
// file of a family's regular or bold face, "" when none; `index` is the face within the file.
// `exact`: only a face of that very family, no stand-in.
std::string findFontFile(const std::string& family, bool bold, int& index, bool exact = false);
const char* fallbackFontFile();
void releaseFontFinder();

}  // namespace engine::ui_detail
