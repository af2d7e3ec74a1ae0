/*
 * Draws a frame of the UI: matches the target to the screen size, clears it to the main camera's
 * background and walks the draw list, skipping what cannot show. DrawImage and DrawText break a
 * graphic into rectangles in its local units and hand them to Blit, which applies the transform,
 * turns y from up to down and cuts at the masks. The mask rectangle reaches Blit through _clip,
 * which DrawFrame sets before each graphic it draws.
 */
#include "engine/render/Renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/Assets.h"
#include "engine/Camera.h"
#include "engine/Device.h"
#include "engine/Picture.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/render/RenderTarget.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectGeometry.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRaycaster.h"

namespace cs {

namespace {
constexpr int kCaretWidth = 2;

Color Multiply(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// The modulation stays on the texture until it is set again, and the white texture serves images,
// selections and carets alike, so tint before drawing.
void Tint(SDL_Texture* texture, Color c) {
    SDL_SetTextureColorMod(texture, ChannelByte(c.r), ChannelByte(c.g), ChannelByte(c.b));
    SDL_SetTextureAlphaMod(texture, ChannelByte(c.a));
}

// A world rectangle (y up) as a screen rectangle of SDL (y down), edges rounded to pixels.
SDL_Rect ToScreen(Rect world, int screenHeight) {
    // Edges are rounded, not sizes, so that rectangles sharing an edge meet without a gap. With x
    // 10.4 and width 20.4 the edges become 10 and 31, giving a width of 21.
    const int left = static_cast<int>(std::lround(world.x));
    const int right = static_cast<int>(std::lround(world.x + world.width));
    const int top = screenHeight - static_cast<int>(std::lround(world.y + world.height));
    const int bottom = screenHeight - static_cast<int>(std::lround(world.y));
    return {left, top, right - left, bottom - top};
}

bool Intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect& out) {
    return SDL_IntersectRect(&a, &b, &out) == SDL_TRUE;
}

// The input field whose shown text this is, when it is focused.
const InputField* FocusedFieldOf(const Text& text) {
    // Goes from the nearest ancestor upwards; a field that shows some other text is passed over
    // and the search continues.
    for (const SceneObject* o = text.GetSceneObject().GetParent(); o; o = o->GetParent()) {
        const auto* field = o->GetComponent<InputField>();
        if (field && field->GetTextComponent() == &text) return field->IsFocused() ? field : nullptr;
    }
    // The loop starts at the parent, so a field on the text's own object is looked up here.
    const auto* own = text.GetSceneObject().GetComponent<InputField>();
    return own && own->GetTextComponent() == &text && own->IsFocused() ? own : nullptr;
}
}  // namespace

Renderer::Renderer(RenderTarget& target)
    : _target(target),
      _textures(std::make_unique<TextureCache>(target.Renderer())),
      _texts(std::make_unique<TextCache>(target.Renderer())) {}

Renderer::~Renderer() = default;

void Renderer::FollowScreenSize() {
    const int w = Device::ScreenWidth(), h = Device::ScreenHeight();
    if (w == _target.Width() && h == _target.Height()) return;
    if (_target.IsWindow()) {
        // A window keeps its SDL renderer, so the cached textures stay valid.
        _target.Resize(w, h);
        return;
    }
    // An offscreen target gets a new renderer: the textures of the old one go first.
    _textures.reset();
    _texts.reset();
    _target.Resize(w, h);
    // Needed even if Resize failed, since the old caches are gone: the target then still has its
    // former renderer, and the size difference makes the next frame try again.
    _textures = std::make_unique<TextureCache>(_target.Renderer());
    _texts = std::make_unique<TextCache>(_target.Renderer());
}

void Renderer::DrawFrame() {
    // Must come first, as it may replace the SDL renderer and both caches used below.
    FollowScreenSize();
    _textures->Sweep();
    _texts->Sweep();
    _stats = {};
    SDL_Renderer* sdl = _target.Renderer();
    SDL_RenderSetClipRect(sdl, nullptr);
    const Camera* camera = Camera::Main();
    const Color clear = camera ? camera->GetBackgroundColor() : Color{0, 0, 0, 1};
    SDL_SetRenderDrawColor(sdl, ChannelByte(clear.r), ChannelByte(clear.g), ChannelByte(clear.b), 255);
    SDL_RenderClear(sdl);

    const SDL_Rect screen{0, 0, _target.Width(), _target.Height()};
    for (Graphic* g : UiRaycaster::DrawList()) {
        const auto* image = dynamic_cast<const Image*>(g);
        const auto* text = image ? nullptr : dynamic_cast<const Text*>(g);
        // Other kinds of graphic are passed over without counting as culled.
        if (!image && !text) continue;
        const Color color = Multiply(g->GetDrawColor(), Selectable::TintOf(*g));
        const SDL_Rect bounds =
            ToScreen(RectGeometry::BoundsIn(g->GetTransform(), nullptr), _target.Height());
        // Scratch space for the test below. With a mask, the first Intersect fills visible before
        // the second reads it.
        SDL_Rect visible, shown;
        const std::optional<SDL_Rect> clip = MaskClip(g->GetSceneObject());
        // Texts may reach past their rectangle, so only masks and the screen cull them.
        const bool outside =
            clip ? !Intersect(*clip, screen, visible) || (image && !Intersect(bounds, visible, shown))
                 : image && !Intersect(bounds, screen, shown);
        // Transparency is judged on the byte SDL would get. A picture whose rounded rectangle is
        // empty is skipped, but a text is not, since its glyphs may reach beyond the rectangle.
        if (ChannelByte(color.a) == 0 || (image && (bounds.w <= 0 || bounds.h <= 0)) || outside) {
            ++_stats.culled;
            continue;
        }
        // Blit reads this member, so it has to be set before either draw call; nullopt means no
        // cutting.
        _clip = clip;
        if (image) {
            DrawImage(*image, color);
            ++_stats.images;
        } else {
            DrawText(*text, color);
            ++_stats.texts;
        }
    }
    _clip.reset();
}

// Intersects the enabled masks from the object itself up to the root. No mask gives nullopt, while
// masks that do not overlap give an empty rectangle, which makes DrawFrame cull the graphic. Masks
// covering x 0 to 100 and 50 to 200 leave 50 to 100.
std::optional<SDL_Rect> Renderer::MaskClip(const SceneObject& object) const {
    std::optional<SDL_Rect> clip;
    for (const SceneObject* o = &object; o; o = o->GetParent()) {
        const auto* mask = o->GetComponent<RectMask>();
        if (!mask || !mask->IsEnabled()) continue;
        const SDL_Rect r = ToScreen(RectGeometry::BoundsIn(o->GetTransform(), nullptr), _target.Height());
        SDL_Rect both{0, 0, 0, 0};
        if (clip) {
            // Once empty, the clip stays empty, because SDL finds no intersection with an empty
            // rectangle.
            if (!Intersect(*clip, r, both)) both = {0, 0, 0, 0};
        } else {
            both = r;
        }
        clip = both;
    }
    return clip;
}

// Draws a part of the texture, or all of it when source is null, over a rectangle in local units.
// Three transformed corners are enough: p0 is the local origin corner, p1 lies along x and p3
// along y, and their distances from p0 give the drawn size with scaling included.
void Renderer::Blit(SDL_Texture* texture, const SDL_Rect* source, const Transform& t, Rect local) const {
    if (local.width <= 0 || local.height <= 0) return;
    const Vector3 p0 = t.TransformPoint({local.x, local.y, 0});
    const Vector3 p1 = t.TransformPoint({local.x + local.width, local.y, 0});
    const Vector3 p3 = t.TransformPoint({local.x, local.y + local.height, 0});
    const float w = std::hypot(p1.x - p0.x, p1.y - p0.y);
    const float h = std::hypot(p3.x - p0.x, p3.y - p0.y);
    // Written as negations so that a NaN size is dropped as well.
    if (!(w > 0) || !(h > 0)) return;
    // The comparison is exact: even a slight turn, or a mirrored axis, takes the rotating path
    // below.
    const bool upright = p1.y == p0.y && p3.x == p0.x && p1.x > p0.x && p3.y > p0.y;
    if (upright) {
        const SDL_Rect dst = ToScreen({p0.x, p0.y, p1.x - p0.x, p3.y - p0.y}, _target.Height());
        if (dst.w <= 0 || dst.h <= 0) return;
        SDL_Rect shown = dst;
        if (_clip && !Intersect(dst, *_clip, shown)) return;
        if (shown.w == dst.w && shown.h == dst.h) {
            SDL_RenderCopy(_target.Renderer(), texture, source, &dst);
            return;
        }
        // Clipped here rather than by SDL, whose scaled blits drop a clipped part that maps to
        // less than one source pixel (a stretched 1 x 1 colour texture, a one-pixel border).
        SDL_Rect src{0, 0, 0, 0};
        if (source) {
            src = *source;
        } else {
            SDL_QueryTexture(texture, nullptr, nullptr, &src.w, &src.h);
        }
        const double kx = static_cast<double>(src.w) / dst.w, ky = static_cast<double>(src.h) / dst.h;
        // Start rounds down and end rounds up, so source pixels that are partly visible are kept.
        // With 10 columns drawn 40 wide, kx is 0.25; if screen columns 10 to 30 show, the source
        // runs from 2 to 8. A single column gives 0 to 1, never nothing.
        const int x0 = src.x + static_cast<int>(std::floor((shown.x - dst.x) * kx));
        const int x1 = src.x + static_cast<int>(std::ceil((shown.x + shown.w - dst.x) * kx));
        const int y0 = src.y + static_cast<int>(std::floor((shown.y - dst.y) * ky));
        const int y1 = src.y + static_cast<int>(std::ceil((shown.y + shown.h - dst.y) * ky));
        const SDL_Rect part{x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
        SDL_RenderCopy(_target.Renderer(), texture, &part, &shown);
        return;
    }
    // Turned or mirrored: drawn about its centre, SDL's angle running clockwise on screen.
    const float cx = (p1.x + p3.x) / 2, cy = (p1.y + p3.y) / 2;
    // p1 and p3 are opposite corners, so their midpoint is the centre. This is the rectangle
    // before turning, and the null centre passed below makes SDL turn it about its middle.
    const SDL_FRect dst{cx - w / 2, static_cast<float>(_target.Height()) - cy - h / 2, w, h};
    // A quarter turn counterclockwise puts p1 straight above p0, so atan2 gives 90 and SDL gets
    // -90.
    const double angle = -std::atan2(p1.y - p0.y, p1.x - p0.x) * 180.0 / std::numbers::pi;
    // A mirrored axis turns the picture over along it.
    const float cross = (p1.x - p0.x) * (p3.y - p0.y) - (p1.y - p0.y) * (p3.x - p0.x);
    // A turned picture cannot be cut by trimming its source, so SDL clips it here. The clip is
    // lifted afterwards because the upright path does its own cutting.
    if (_clip) SDL_RenderSetClipRect(_target.Renderer(), &*_clip);
    // When x is mirrored, p1 lies left of p0: the angle is a half turn and cross is negative. The
    // half turn and the vertical flip together give the left-right mirror.
    SDL_RenderCopyExF(_target.Renderer(), texture, source, &dst, angle, nullptr,
                      cross < 0 ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
    if (_clip) SDL_RenderSetClipRect(_target.Renderer(), nullptr);
}

void Renderer::DrawImage(const Image& image, Color color) {
    const Transform& t = image.GetTransform();
    const Rect r = t.GetRect();
    const PictureAsset* asset = image.GetPicture();
    // Without a picture the image is a plain rectangle in its colour.
    if (!asset) {
        Tint(_textures->White(), color);
        Blit(_textures->White(), nullptr, t, r);
        return;
    }
    SDL_Texture* texture = _textures->Get(*asset);
    if (texture == _textures->Placeholder() || !asset->HasBorder()) {
        // The placeholder shows as it is, with the image's alpha.
        Tint(texture, texture == _textures->Placeholder() ? Color{1, 1, 1, color.a} : color);
        Blit(texture, nullptr, t, r);
        return;
    }
    Tint(texture, color);
    // Nine slices: source columns and rows in picture pixels (rows from the top), destination
    // edges in local units, borders shrunk together where the rectangle is smaller than they are.
    const int pw = asset->Width(), ph = asset->Height();
    // The second border gets at most what the first leaves, which keeps the source edges in order:
    // in a picture 20 wide, borders of 15 and 10 become 15 and 5.
    const int bl = std::clamp(asset->borderLeft, 0, pw), br = std::clamp(asset->borderRight, 0, pw - bl);
    const int bt = std::clamp(asset->borderTop, 0, ph), bb = std::clamp(asset->borderBottom, 0, ph - bt);
    // Borders of 10 and 10 in a rectangle 10 wide give 0.5, so both are drawn 5 wide and the
    // middle column, now without width, is dropped by Blit.
    const float sx = bl + br > r.width ? r.width / static_cast<float>(bl + br) : 1.0f;
    const float sy = bt + bb > r.height ? r.height / static_cast<float>(bt + bb) : 1.0f;
    const int srcX[4] = {0, bl, pw - br, pw};
    const int srcY[4] = {0, bt, ph - bb, ph};
    const float dstX[4] = {r.x, r.x + bl * sx, r.x + r.width - br * sx, r.x + r.width};
    const float dstY[4] = {r.y + r.height, r.y + r.height - bt * sy, r.y + bb * sy, r.y};  // top down
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const SDL_Rect src{srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]};
            // A border of 0, or borders that use up the picture, leave slices with no source
            // pixels.
            if (src.w <= 0 || src.h <= 0) continue;
            // dstY runs from the top down while a local rectangle starts at its lower edge, hence
            // row + 1 for y.
            Blit(texture, &src, t,
                 {dstX[col], dstY[row + 1], dstX[col + 1] - dstX[col], dstY[row] - dstY[row + 1]});
        }
}

// Draws from back to front: selection, glyphs, caret. The first and last appear only for the text
// of a focused input field.
void Renderer::DrawText(const Text& text, Color color) {
    const InputField* field = FocusedFieldOf(text);
    const TextRaster& raster = _texts->Get(text, text.GetText());
    const Transform& t = text.GetTransform();
    // With vertical truncation only the top lines that fit show: the top of the raster.
    const size_t lines = raster.lineWidths.size();
    // If 3 of 5 lines fit at a lineSkip of 20, height is 60 and just the top 60 rows of the raster
    // are drawn.
    const size_t shown = text.ShownLineCount(lines, raster.lineSkip);
    const int height = static_cast<int>(shown) * raster.lineSkip;
    // Used as the block's upper left corner with y up, so the destination below starts height
    // under it.
    const Vector2 origin = text.BlockOrigin(static_cast<float>(raster.width), static_cast<float>(height));
    if (field) {
        // The selection lies behind the glyphs.
        const Color selection = field->GetSelectionColor();
        Tint(_textures->White(), {selection.r, selection.g, selection.b, selection.a * color.a});
        for (const Rect& r : field->SelectionRects()) Blit(_textures->White(), nullptr, t, r);
    }
    // Without a texture or a line to show, just the glyphs are left out; a focused field can still
    // draw its caret.
    if (raster.texture && height > 0) {
        // The raster holds the colours; the alpha comes from the draw colour.
        SDL_SetTextureColorMod(raster.texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(raster.texture, ChannelByte(color.a));
        const SDL_Rect top{0, 0, raster.width, height};
        Blit(raster.texture, shown == lines ? nullptr : &top, t,
             {origin.x, origin.y - static_cast<float>(height), static_cast<float>(raster.width),
              static_cast<float>(height)});
    }
    if (!field) return;
    if (const std::optional<Rect> caret = field->CaretRect()) {
        Tint(_textures->White(), color);
        // Place and height come from the field; the width is in local units, so it scales with the
        // transform.
        Blit(_textures->White(), nullptr, t,
             {caret->x, caret->y, static_cast<float>(kCaretWidth), caret->height});
    }
}

}  // namespace cs
