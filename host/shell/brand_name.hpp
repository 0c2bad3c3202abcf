// The product name beside the brand mark, as the home page's bar shows it: 13 px, bold, 0.04 em
// apart, in the page's face. The stand-in draws it from outlines laid out at build time
// (host/embed/brand_name_gen.cpp): laying it out at start would load the font configuration and
// the face, a good part of the time to the window's first frame.
#pragma once

namespace kv::shell {

struct BrandNameLook {
  static constexpr const char* kText = "澄岚剪辑";
  static constexpr const char* kFamily = "Noto Sans CJK SC";
  static constexpr int kPixelSize = 13;
  static constexpr double kLetterSpacingEm = 0.04;
};

// One step of an outline: a move, a line, a cubic curve (three points) or a close.
struct OutlineStep {
  enum Kind : unsigned char { Move, Line, Curve, Close } kind;
  float p[6];
};

// The name's outlines from the layout's top-left corner, and the layout's size in pixels.
struct BrandNameOutline {
  const OutlineStep* steps;
  int count;
  int width, height;
};

extern const BrandNameOutline kBrandNameOutline;

}  // namespace kv::shell
