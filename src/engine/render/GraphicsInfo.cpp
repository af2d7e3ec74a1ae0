/*
 * Makes a throwaway 1 x 1 offscreen target, asks its SDL renderer what it can do and copies the
 * answers into a plain struct.
 */
#include "engine/render/GraphicsInfo.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>

#include "engine/render/RenderTarget.h"

namespace cs {

GraphicsFacts QueryGraphicsFacts() {
    GraphicsFacts facts;
    SDL_version linked;
    SDL_GetVersion(&linked);
    facts.version = fmt::format("SDL {}.{}.{}", linked.major, linked.minor, linked.patch);
    std::string error;
    std::unique_ptr<RenderTarget> target = RenderTarget::CreateOffscreen(1, 1, &error);
    SDL_RendererInfo info{};
    if (!target || SDL_GetRendererInfo(target->Renderer(), &info) != 0) {
        // The text is CreateOffscreen's when the target is missing and SDL's when the query
        // failed; the version is filled in either way.
        facts.deviceName = "no renderer: " + (target ? std::string(SDL_GetError()) : error);
        return facts;
    }
    facts.apiType = info.name ? info.name : "";
    facts.deviceName = fmt::format("SDL {} renderer", facts.apiType);
    facts.renderTargets = (info.flags & SDL_RENDERER_TARGETTEXTURE) ? 1 : 0;
    facts.maxTextureSize = std::max(info.max_texture_width, info.max_texture_height);
    return facts;
}

}  // namespace cs
