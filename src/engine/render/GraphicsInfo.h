#pragma once

#include <string>

namespace cs {

// What the renderer can tell of the graphics it draws with. It draws with
// SDL's software renderer (RenderTarget), so there is no graphics card to
// name: the device is the renderer, its memory is the system's, and the ids
// are 0.
struct GraphicsFacts {
    int deviceId = 0;
    std::string deviceName;  // e.g. "SDL software renderer"
    std::string apiType;     // the SDL renderer's name, e.g. "software"
    std::string vendor = "SDL";
    int vendorId = 0;
    std::string version;  // the SDL version linked, e.g. "SDL 2.26.5"
    int memoryMB = 0;
    bool multiThreaded = false;  // SDL's renderer is used from one thread
    int renderTargets = 0;       // 1 when the renderer can draw into textures
    int maxTextureSize = 0;      // 0: no limit given
};

// Reads the facts from a 1 x 1 offscreen target made for the purpose;
// deviceName says why when SDL could not make one (the rest stays empty).
GraphicsFacts QueryGraphicsFacts();

}  // namespace cs
