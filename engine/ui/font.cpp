/*
 * Turns a text's UTF-8 into positioned, textured quads, or just its size, by caching faces,
 * metrics and rasterised glyphs in one process-wide engine. Layout and measuring take the same
 * path: resolve the face, round the pixel size, decode to code points, split into lines, then add
 * up glyph advances. Asking for a glyph, even only for its advance, can rasterise it into the
 * shared atlas, and a full atlas is emptied and filled again from the start. Each restart raises
 * the generation, which tells callers that atlas positions they kept no longer hold. The caches
 * have no lock, so calls must not overlap between threads.
 */
#include "engine/ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/log.h"

namespace engine::ui_detail {

// An FT_Face holds one active size at a time. currentSize remembers the last one set, so metrics
// and glyph change it only when needed. The name is the cache key, such as "Comfortaa|b", and
// glyph reads the weight back from its ending.
struct TextEngine::Face {
  FT_Face face = nullptr;
  int currentSize = 0;
  std::string name;
};

namespace {
constexpr const char* kDefaultFamily = "DejaVu Sans";
// The rounded display face of titles, numbers and buttons (the fonts-comfortaa package).
constexpr const char* kDisplayFamily = "Comfortaa";

// Glyphs are rasterised at most this tall: a mistyped font size must not ask FreeType for a
// bitmap of gigabytes.
constexpr int kMaxPixelSize = 512;
// The negated test also sends NaN to 1. The cap comes before rounding so that a huge or infinite
// value never reaches lround; 0.3 rounds to 0 and is raised to 1.
int pixelSizeFor(float px) {
  if (!(px > 0)) return 1;
  return std::clamp(int(std::lround(std::min(px, float(kMaxPixelSize)))), 1, kMaxPixelSize);
}

// Face in the top 16 bits, pixel size in the next 16, code point in the low 32: face 1, size 32,
// 'A' gives 0x0001002000000041.
uint64_t glyphKey(int face, int px, uint32_t cp) {
  return (uint64_t(uint32_t(face)) << 48) ^ (uint64_t(uint32_t(px) & 0xFFFF) << 32) ^ cp;
}

}  // namespace

std::vector<uint32_t> decodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80)
      cp = c, n = 0;
    else if ((c >> 5) == 6)
      cp = c & 0x1F, n = 1;
    else if ((c >> 4) == 14)
      cp = c & 0x0F, n = 2;
    else if ((c >> 3) == 30)
      cp = c & 0x07, n = 3;
    else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The last continuation byte must lie inside the string. For the euro sign, E2 82 AC, the lead
    // leaves 2, then 0x82, then 0x20AC.
    bool ok = i + n < s.size();
    for (size_t k = 1; k <= n && ok; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2)
        ok = false;
      else
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the lead byte is skipped, so the bytes after it are examined afresh and a valid
    // character following a broken one survives. A text ending in E2 82 gives two U+FFFD.
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

TextEngine& TextEngine::get() {
  static TextEngine engine;
  return engine;
}

TextEngine::TextEngine() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    log::error("ui: FreeType failed to start; texts will not draw");
    lib = nullptr;
  }
  library_ = lib;
  atlas_.assign(size_t(atlasSize_) * size_t(atlasSize_), 0);
}

TextEngine::~TextEngine() {
  // Faces go before the library, because FT_Done_FreeType also destroys the faces still open in
  // it.
  for (auto& f : faces_)
    if (f->face) FT_Done_Face(f->face);
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
  if (usedFontconfig_) releaseFontFinder();
}

int TextEngine::face(const std::string& family, bool bold) {
  // Bold text with no family named gets the display face; regular text with none gets the default
  // family.
  const bool display = (family.empty() && bold) || family == "Display";
  std::string fam = display ? kDisplayFamily : family.empty() ? kDefaultFamily : family;
  std::string key = fam + (bold ? "|b" : "|r");
  if (auto it = faceByName_.find(key); it != faceByName_.end()) return it->second;
  int result = -1;
  if (library_) {
    int index = 0;
    std::string file = findFontFile(fam, bold, index, display);
    if (file.empty() && display) {
      log::warning(std::string("ui: the display font ") + kDisplayFamily +
                   " is not installed (fonts-comfortaa); using " + kDefaultFamily);
      file = findFontFile(kDefaultFamily, bold, index);
    }
    FT_Face f = nullptr;
    if (file.empty() || FT_New_Face(static_cast<FT_Library>(library_), file.c_str(), index, &f)) {
      f = nullptr;
      if (FT_New_Face(static_cast<FT_Library>(library_), fallbackFontFile(), 0, &f)) f = nullptr;
    }
    if (f) {
      auto face = std::make_unique<Face>();
      face->face = f;
      face->name = key;
      faces_.push_back(std::move(face));
      result = int(faces_.size() - 1);
    }
  }
  if (result < 0) log::error("ui: no font found for '" + fam + "'; texts in it will not draw");
  // A failure is stored as -1 too, so the search and its error message happen once per family and
  // weight. A substitute face is stored under the name that was asked for.
  faceByName_[key] = result;
  return result;
}

TextEngine::Metrics TextEngine::metrics(int faceIndex, int px) {
  uint64_t key = glyphKey(faceIndex, px, 0xFFFFFFFFu);
  if (auto it = metrics_.find(key); it != metrics_.end()) return it->second;
  Metrics m;
  if (faceIndex >= 0) {
    Face& f = *faces_[size_t(faceIndex)];
    if (f.currentSize != px) {
      FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(px));
      f.currentSize = px;
    }
    // FreeType gives these in 64ths of a pixel: 1216 means 19 pixels.
    m.ascender = float(f.face->size->metrics.ascender) / 64.f;
    m.descender = float(f.face->size->metrics.descender) / 64.f;
    m.lineHeight = float(f.face->size->metrics.height) / 64.f;
  }
  metrics_[key] = m;
  return m;
}

// Clearing the glyph map ends the life of references that glyph returned from it. Metrics stay,
// since they do not depend on atlas positions.
void TextEngine::resetAtlas() {
  std::fill(atlas_.begin(), atlas_.end(), 0);
  glyphs_.clear();
  shelfX_ = shelfY_ = 1;
  shelfH_ = 0;
  ++generation_;
  ++version_;
}

const Glyph& TextEngine::glyph(int faceIndex, int px, uint32_t cp) {
  static const Glyph empty;
  if (faceIndex < 0) return empty;
  uint64_t key = glyphKey(faceIndex, px, cp);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  Face& f = *faces_[size_t(faceIndex)];
  if (f.currentSize != px) {
    FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(px));
    f.currentSize = px;
  }
  FT_UInt gi = FT_Get_Char_Index(f.face, cp);
  // Index 0 is the font's missing-glyph box. Spaces and control characters are left out, as they
  // need no substitute drawing.
  if (gi == 0 && cp > 0x20) {
    // A symbol the display face lacks (a star, a gear): drawn from the default face instead.
    const bool bold = f.name.size() > 2 && f.name.compare(f.name.size() - 2, 2, "|b") == 0;
    // This may add to faces_, but f stays valid because the vector holds pointers. The recursion
    // ends in the default face, where the fallback is the face itself.
    int fallback = face(kDefaultFamily, bold);
    if (fallback >= 0 && fallback != faceIndex) {
      Glyph borrowed = glyph(fallback, px, cp);
      return glyphs_[key] = borrowed;
    }
  }
  Glyph g;
  if (FT_Load_Glyph(f.face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
    FT_GlyphSlot slot = f.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.w = int(bm.width);
    g.h = int(bm.rows);
    g.bearingX = slot->bitmap_left;
    g.bearingY = slot->bitmap_top;
    g.advance = float(slot->advance.x) / 64.f;
    // The size limit ensures that the glyph fits an empty atlas: at most 1021 wide from x = 1,
    // plus a gap, reaches 1023 of 1024. Without it the restart below could recurse forever.
    if (g.w > 0 && g.h > 0 && g.w < atlasSize_ - 2 && g.h < atlasSize_ - 2) {
      // Glyphs fill shelves from left to right with a one-pixel gap. At x = 1010 a glyph 20 wide
      // would need 1031, so a new shelf opens below the tallest glyph of this one.
      if (shelfX_ + g.w + 1 > atlasSize_) {
        shelfX_ = 1;
        shelfY_ += shelfH_ + 1;
        shelfH_ = 0;
      }
      if (shelfY_ + g.h + 1 > atlasSize_) {
        // Full: start over; callers lay their text out again for the new generation.
        resetAtlas();
        return glyph(faceIndex, px, cp);
      }
      g.x = shelfX_;
      g.y = shelfY_;
      for (int row = 0; row < g.h; ++row)
        std::memcpy(&atlas_[size_t(g.y + row) * size_t(atlasSize_) + size_t(g.x)],
                    bm.buffer + ptrdiff_t(row) * bm.pitch, size_t(g.w));
      shelfX_ += g.w + 1;
      shelfH_ = std::max(shelfH_, g.h);
      ++version_;
    } else {
      // Spaces and oversized glyphs take no atlas room but keep their advance, so the pen still
      // moves past them.
      g.w = g.h = 0;
    }
  }
  return glyphs_[key] = g;
}

void TextEngine::splitLines(const std::vector<uint32_t>& cps, int faceIndex, int px,
                            float wrapWidth, std::vector<Line>& lines) {
  // The caller's vector may already hold lines, so only those added from here on are counted and
  // replaced.
  const size_t first = lines.size();
  fillLines(cps, faceIndex, px, wrapWidth, lines);
  const size_t count = lines.size() - first;
  if (wrapWidth <= 0 || count < 2) return;
  // Narrowing the width never lowers the count: halve towards the narrowest that keeps it.
  float lo = 0, hi = wrapWidth;
  std::vector<Line> trial;
  // hi is always a width known to keep the count. A width of 200 needs 9 halvings to get within
  // half a pixel; the limit of 12 is reached only above 2048.
  for (int i = 0; i < 12 && hi - lo > 0.5f; ++i) {
    const float mid = (lo + hi) * 0.5f;
    trial.clear();
    fillLines(cps, faceIndex, px, mid, trial);
    (trial.size() == count ? hi : lo) = mid;
  }
  if (hi >= wrapWidth) return;
  lines.resize(first);
  fillLines(cps, faceIndex, px, hi, lines);
}

void TextEngine::fillLines(const std::vector<uint32_t>& cps, int faceIndex, int px, float wrapWidth,
                           std::vector<Line>& lines) {
  size_t start = 0;
  float width = 0;
  size_t lastBreak = SIZE_MAX;
  float widthAtBreak = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    uint32_t cp = cps[i];
    if (cp == '\n') {
      lines.push_back({start, i, width});
      start = i + 1;
      width = 0;
      lastBreak = SIZE_MAX;
      continue;
    }
    float adv = glyph(faceIndex, px, cp).advance;
    if (wrapWidth > 0 && cp == ' ') {
      lastBreak = i;
      widthAtBreak = width;
    }
    // With advances of 10 and a width of 50, "abc def" overflows at 'e': the line is "abc", 30
    // wide, and the next starts at 'd'. Requiring i > start gives each line at least one code
    // point, so a width narrower than a glyph still makes progress.
    if (wrapWidth > 0 && width + adv > wrapWidth && i > start) {
      if (lastBreak != SIZE_MAX && lastBreak > start) {
        lines.push_back({start, lastBreak, widthAtBreak});
        start = lastBreak + 1;
        width = 0;
        // The code points after the break were counted into the old line, so their advances are
        // summed again for the new one.
        for (size_t k = start; k < i; ++k) width += glyph(faceIndex, px, cps[k]).advance;
      } else {
        lines.push_back({start, i, width});
        start = i;
        width = 0;
      }
      lastBreak = SIZE_MAX;
    }
    width += adv;
  }
  // The rest is added even when empty, so a trailing newline yields one more line and the result
  // never has zero lines.
  lines.push_back({start, cps.size(), width});
}

Vec2 TextEngine::measure(const Text& text, float pixelsPerUnit, float wrapWidth) {
  int f = face(text.font, text.bold);
  if (f < 0 || text.text.empty()) return {0, 0};
  int px = pixelSizeFor(text.fontSize * pixelsPerUnit);
  std::vector<uint32_t> cps = decodeUtf8(text.text);
  std::vector<Line> lines;
  // A width of 0 turns wrapping off, leaving newlines as the only breaks.
  splitLines(cps, f, px, text.wrap ? wrapWidth : 0, lines);
  float w = 0;
  for (const Line& l : lines) w = std::max(w, l.width);
  return {w, metrics(f, px).lineHeight * float(lines.size())};
}

uint64_t TextEngine::layout(const Text& text, const Rect& rect, float pixelsPerUnit,
                            std::vector<GlyphQuad>& out) {
  int f = face(text.font, text.bold);
  if (f < 0 || text.text.empty()) return generation_;
  int px = pixelSizeFor(text.fontSize * pixelsPerUnit);
  std::vector<uint32_t> cps = decodeUtf8(text.text);
  size_t firstQuad = out.size();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Taken before splitting, since that already rasterises glyphs and may restart the atlas.
    uint64_t gen = generation_;
    // Drops the quads of an abandoned pass but keeps those the caller had before.
    out.resize(firstQuad);
    std::vector<Line> lines;
    splitLines(cps, f, px, text.wrap ? rect.width : 0, lines);
    Metrics m = metrics(f, px);
    float blockH = m.lineHeight * float(lines.size());
    int a = int(text.alignment);
    int col = a % 3, row = a / 3;  // col: left, centre, right; row: top, middle, bottom
    // The block's top edge, y up: in a rect from 0 to 100 with a block 40 high, it is 100, 70 or
    // 40.
    float top = row == 0   ? rect.y + rect.height
                : row == 1 ? rect.y + rect.height * 0.5f + blockH * 0.5f
                           : rect.y + blockH;
    // The glyphs' ascent-descent box sits centred in each line's height.
    float gap = (m.lineHeight - (m.ascender - m.descender)) * 0.5f;
    float inv = 1.f / float(atlasSize_);
    for (size_t li = 0; li < lines.size(); ++li) {
      const Line& line = lines[li];
      // Whole-pixel baselines and line starts keep glyph bitmaps on the pixel grid. With top 100,
      // gap 2 and ascender 19, the first baseline is 79.
      float baseline = std::round(top - gap - m.ascender - m.lineHeight * float(li));
      float x = col == 0   ? rect.x
                : col == 1 ? rect.x + (rect.width - line.width) * 0.5f
                           : rect.x + rect.width - line.width;
      x = std::round(x);
      for (size_t i = line.begin; i < line.end; ++i) {
        // The reference is used only within this turn, because the next call may restart the atlas
        // and clear the map.
        const Glyph& g = glyph(f, px, cps[i]);
        if (g.w > 0) {
          GlyphQuad q;
          q.min = {x + float(g.bearingX), baseline + float(g.bearingY - g.h)};
          q.max = {q.min.x + float(g.w), baseline + float(g.bearingY)};
          q.uvMin = {float(g.x) * inv, float(g.y) * inv};
          q.uvMax = {float(g.x + g.w) * inv, float(g.y + g.h) * inv};
          out.push_back(q);
        }
        x += g.advance;
      }
    }
    if (gen == generation_) break;  // the atlas restarted mid-layout: lay out once more
  }
  return generation_;
}

}  // namespace engine::ui_detail
