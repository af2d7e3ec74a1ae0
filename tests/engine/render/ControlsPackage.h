#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/Picture.h"
#include "support/BundleFiles.h"
#include "support/Commands.h"

namespace cs::test {

// A package of one scene, Controls, that needs no network: on a dark grey canvas of 640 x 360 a
// blue button Canvas/Ok (x 40..240, y 40..120 from the top-left corner; pressed, it draws red)
// and an input field Canvas/Name (x 300..600, y 40..100) with a white text.
inline void WriteControlsPackage(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "scenes");
    std::ofstream(dir / "package.json") << R"({"name": "Controls", "scenes": ["Controls"]})";
    std::ofstream(dir / "scenes" / "Controls.json") << R"({
  "format": "cardsalon-tree", "version": 1,
  "objects": [{
    "name": "Canvas",
    "components": [{"type": "Transform"}, {"type": "Canvas"}],
    "children": [
      {"name": "Background", "components": [
        {"type": "Transform", "fields": {"anchorMin": {"x": 0, "y": 0}, "anchorMax": {"x": 1, "y": 1}, "sizeDelta": {"x": 0, "y": 0}}},
        {"type": "Image", "fields": {"_color": {"r": 0.2, "g": 0.2, "b": 0.2, "a": 1}, "_raycastTarget": false}}
      ]},
      {"name": "Ok", "components": [
        {"type": "Transform", "fields": {"anchorMin": {"x": 0, "y": 1}, "anchorMax": {"x": 0, "y": 1}, "pivot": {"x": 0, "y": 1},
                                         "anchoredPosition": {"x": 40, "y": -40}, "sizeDelta": {"x": 200, "y": 80}}},
        {"type": "Image"},
        {"type": "Button", "fields": {"_normalColor": {"r": 0, "g": 0, "b": 1, "a": 1},
                                      "_highlightedColor": {"r": 0, "g": 0, "b": 1, "a": 1},
                                      "_selectedColor": {"r": 0, "g": 0, "b": 1, "a": 1},
                                      "_pressedColor": {"r": 1, "g": 0, "b": 0, "a": 1}}}
      ]},
      {"name": "Name", "components": [
        {"type": "Transform", "fields": {"anchorMin": {"x": 0, "y": 1}, "anchorMax": {"x": 0, "y": 1}, "pivot": {"x": 0, "y": 1},
                                         "anchoredPosition": {"x": 300, "y": -40}, "sizeDelta": {"x": 300, "y": 60}}},
        {"type": "Image", "fields": {"_color": {"r": 0, "g": 0, "b": 0, "a": 1}}},
        {"type": "InputField", "fields": {"_textComponent": {"$ref": "Canvas/Name/Label", "component": "Text"}}}
      ], "children": [
        {"name": "Label", "components": [
          {"type": "Transform", "fields": {"anchorMin": {"x": 0, "y": 0}, "anchorMax": {"x": 1, "y": 1}, "sizeDelta": {"x": -20, "y": 0}}},
          {"type": "Text", "fields": {"_text": "", "_fontSize": 28, "_alignment": 3, "_raycastTarget": false}}
        ]}
      ]}
    ]
  }]
})";
}

inline std::shared_ptr<Picture> DecodePng(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Picture::Decode(bytes, nullptr);
}

inline std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The RGB of a pixel of a decoded frame, from the top-left corner.
inline std::array<int, 3> PixelAt(const Picture& frame, int x, int y) {
    const size_t i =
        (static_cast<size_t>(y) * static_cast<size_t>(frame.Width()) + static_cast<size_t>(x)) * 4;
    const auto& p = frame.Pixels();
    return {p[i], p[i + 1], p[i + 2]};
}

// Pixels brighter than mid grey within [x0, x1) x [y0, y1), from the top-left corner.
inline int BrightIn(const Picture& frame, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto rgb = PixelAt(frame, x, y);
            if (rgb[0] > 128 && rgb[1] > 128 && rgb[2] > 128) ++n;
        }
    return n;
}

}  // namespace cs::test
