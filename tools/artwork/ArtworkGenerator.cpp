// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-artwork IMAGES_DIR [--font FONT.ttf] [--sheet SHEET.png]
//
// Draws the editor's six pictures and, on request, a contact sheet of them. Every random choice
// comes from a fixed seed, so running it again reproduces the committed files. Only the geometry
// the editor relies on is pinned down here (sizes, radii, the well, the pointer angles, the exact
// alpha of the turning ring); shading, texture and ornament are a matter of taste.
//
// The pictures are built in a float canvas (premultiplied RGBA, 0..1): the procedural surfaces are
// computed pixel by pixel, and JUCE's rasteriser supplies the antialiased shapes (text, stitches,
// the pointer bar) as coverage masks, which are then lit like pressed metal or thread.

#include "ui/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

#if KRONVALD_SYSTEM_LIBPNG
 #include <csetjmp>
 #include <png.h>
#endif

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }

float smoothstep (float edge0, float edge1, float x)
{
    const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

//==============================================================================
struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

Rgb lerp (Rgb a, Rgb b, float t) { return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t }; }
Rgb operator* (Rgb c, float k) { return { c.r * k, c.g * k, c.b * k }; }
Rgb operator+ (Rgb a, Rgb b) { return { a.r + b.r, a.g + b.g, a.b + b.b }; }

Rgb hex (juce::uint32 rgb)
{
    return { (float) ((rgb >> 16) & 0xff) / 255.0f, (float) ((rgb >> 8) & 0xff) / 255.0f, (float) (rgb & 0xff) / 255.0f };
}

// A piecewise-linear colour ramp; shading values index into it, so one number decides how lit a
// piece of metal or thread looks.
class Ramp
{
public:
    Ramp (std::initializer_list<std::pair<float, juce::uint32>> points)
    {
        for (const auto& [position, rgb] : points)
            stops.push_back ({ position, hex (rgb) });
    }

    Rgb operator() (float t) const
    {
        if (t <= stops.front().first)
            return stops.front().second;
        for (size_t i = 1; i < stops.size(); ++i)
            if (t <= stops[i].first)
                return lerp (stops[i - 1].second, stops[i].second,
                             (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first));
        return stops.back().second;
    }

private:
    std::vector<std::pair<float, Rgb>> stops;
};

const Ramp brass { { 0.00f, 0x120b04 }, { 0.18f, 0x36250f }, { 0.38f, 0x6e5020 }, { 0.56f, 0xa7813d }, { 0.72f, 0xcfac64 }, { 0.86f, 0xecd397 }, { 1.00f, 0xfff4d6 } };
const Ramp thread { { 0.00f, 0x1a120a }, { 0.30f, 0x5a4128 }, { 0.55f, 0x9c7a4d }, { 0.75f, 0xc9a874 }, { 1.00f, 0xf4e2bb } };

//==============================================================================
struct Vec3
{
    float x, y, z;
};

float dot (Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 normalised (Vec3 v)
{
    const auto length = std::sqrt (dot (v, v));
    return { v.x / length, v.y / length, v.z / length };
}

// One lamp for every picture, above and to the upper left, so the pieces agree when the editor
// stacks them. The turning ring is the exception: it keeps its texture when it rotates.
const Vec3 lamp = normalised ({ -0.45f, -0.65f, 0.62f });
const Vec3 halfway = normalised ({ lamp.x, lamp.y, lamp.z + 1.0f });
const float lampAngle = std::atan2 (lamp.y, lamp.x);

float metalShade (Vec3 n, float gloss = 22.0f)
{
    const auto diffuse = std::max (0.0f, dot (n, lamp));
    const auto highlight = std::pow (std::max (0.0f, dot (n, halfway)), gloss);
    return 0.14f + 0.58f * diffuse + 0.5f * highlight;
}

// The normal of a round surface whose slope along the radius is `slope` (negative: facing the
// centre), at a pixel in direction (ux, uy) from that centre.
Vec3 radialNormal (float slope, float ux, float uy)
{
    const auto s = juce::jlimit (-0.95f, 0.95f, slope);
    return { s * ux, s * uy, std::sqrt (1.0f - s * s) };
}

//==============================================================================
juce::uint32 mixBits (juce::uint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float unitHash (juce::uint32 salt, int i, int j)
{
    const auto h = mixBits ((juce::uint32) i * 0x9e3779b1u ^ mixBits ((juce::uint32) j + salt));
    return (float) (h >> 8) / 16777216.0f;
}

// Smooth lattice noise in -1..1. The lattice comes from a hash salted by a seeded juce::Random.
// `periodX` makes x wrap, so a texture indexed by angle closes seamlessly round a ring.
class ValueNoise
{
public:
    explicit ValueNoise (juce::int64 seed) :
        salt ((juce::uint32) juce::Random (seed).nextInt())
    {
    }

    float at (float x, float y, int periodX = 0) const
    {
        const auto xf = std::floor (x), yf = std::floor (y);
        auto x0 = (int) xf, x1 = x0 + 1;
        const auto y0 = (int) yf;
        if (periodX > 0)
        {
            x0 = ((x0 % periodX) + periodX) % periodX;
            x1 = ((x1 % periodX) + periodX) % periodX;
        }
        const auto tx = fade (x - xf), ty = fade (y - yf);
        const auto a = juce::jmap (tx, lattice (x0, y0), lattice (x1, y0));
        const auto b = juce::jmap (tx, lattice (x0, y0 + 1), lattice (x1, y0 + 1));
        return juce::jmap (ty, a, b);
    }

    float fbm (float x, float y, int octaves, int periodX = 0, float gain = 0.5f) const
    {
        float sum = 0.0f, amplitude = 1.0f, norm = 0.0f;
        for (int i = 0; i < octaves; ++i)
        {
            sum += amplitude * at (x, y, periodX);
            norm += amplitude;
            x *= 2.0f;
            y *= 2.0f;
            periodX *= 2;
            amplitude *= gain;
        }
        return sum / norm;
    }

private:
    static float fade (float t) { return t * t * (3.0f - 2.0f * t); }
    float lattice (int i, int j) const { return unitHash (salt, i, j) * 2.0f - 1.0f; }

    juce::uint32 salt;
};

// Jittered-grid cell noise: the distances to the nearest and second-nearest cell points. Their
// difference is small along cell borders, which is what gives leather its pebbles and creases.
class Cells
{
public:
    Cells (juce::int64 seed, float cellSize) :
        salt ((juce::uint32) juce::Random (seed).nextInt()),
        size (cellSize)
    {
    }

    void distances (float x, float y, float& nearest, float& second) const
    {
        const auto cx = (int) std::floor (x / size), cy = (int) std::floor (y / size);
        nearest = second = 1.0e9f;
        for (int j = cy - 1; j <= cy + 1; ++j)
            for (int i = cx - 1; i <= cx + 1; ++i)
            {
                const auto px = ((float) i + 0.1f + 0.8f * unitHash (salt, i, j)) * size;
                const auto py = ((float) j + 0.1f + 0.8f * unitHash (salt + 977u, i, j)) * size;
                const auto d = std::hypot (x - px, y - py);
                if (d < nearest)
                {
                    second = nearest;
                    nearest = d;
                }
                else if (d < second)
                {
                    second = d;
                }
            }
    }

private:
    juce::uint32 salt;
    float size;
};

//==============================================================================
// Coverage of a shape, 0..1, over a rectangle of the picture.
struct Mask
{
    explicit Mask (juce::Rectangle<int> where) :
        area (where),
        values ((size_t) where.getWidth() * (size_t) where.getHeight(), 0.0f)
    {
    }

    int width() const { return area.getWidth(); }
    int height() const { return area.getHeight(); }

    // Picture coordinates; zero outside the rectangle.
    float at (int x, int y) const
    {
        x -= area.getX();
        y -= area.getY();
        if (x < 0 || y < 0 || x >= width() || y >= height())
            return 0.0f;
        return values[(size_t) y * (size_t) width() + (size_t) x];
    }

    float& local (int x, int y) { return values[(size_t) y * (size_t) width() + (size_t) x]; }

    juce::Rectangle<int> area;
    std::vector<float> values;
};

Mask maskOf (const juce::Path& path, juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.fillPath (path, juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()));
    }
    Mask mask (area);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            mask.local (x, y) = (float) *pixels.getPixelPointer (x, y) / 255.0f;
    return mask;
}

// The path's bounds grown by a margin for bevels, blurs and shadows, kept inside the picture.
juce::Rectangle<int> areaAround (const juce::Path& path, int margin, juce::Rectangle<int> picture)
{
    return path.getBounds().getSmallestIntegerContainer().expanded (margin).getIntersection (picture);
}

Mask gaussianBlur (const Mask& source, float sigma)
{
    const auto radius = (int) std::ceil (sigma * 3.0f);
    std::vector<float> kernel ((size_t) (2 * radius + 1));
    float total = 0.0f;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[(size_t) (i + radius)] = std::exp (-0.5f * (float) (i * i) / (sigma * sigma));
    for (auto& k : kernel)
        k /= total;

    const auto w = source.width(), h = source.height();
    Mask across (source.area), result (source.area);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float sum = 0.0f;
            for (int i = std::max (-radius, -x); i <= std::min (radius, w - 1 - x); ++i)
                sum += kernel[(size_t) (i + radius)] * source.values[(size_t) y * (size_t) w + (size_t) (x + i)];
            across.local (x, y) = sum;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float sum = 0.0f;
            for (int i = std::max (-radius, -y); i <= std::min (radius, h - 1 - y); ++i)
                sum += kernel[(size_t) (i + radius)] * across.values[(size_t) (y + i) * (size_t) w + (size_t) x];
            result.local (x, y) = sum;
        }
    return result;
}

//==============================================================================
struct Rgba
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f; // premultiplied
};

class Canvas
{
public:
    Canvas (int w, int h) :
        width (w),
        height (h),
        pixels ((size_t) w * (size_t) h)
    {
    }

    Rgba& at (int x, int y) { return pixels[(size_t) y * (size_t) width + (size_t) x]; }
    const Rgba& at (int x, int y) const { return pixels[(size_t) y * (size_t) width + (size_t) x]; }

    void set (int x, int y, Rgb c, float alpha = 1.0f) { at (x, y) = { c.r * alpha, c.g * alpha, c.b * alpha, alpha }; }

    void over (int x, int y, Rgb c, float alpha)
    {
        if (alpha <= 0.0f)
            return;
        auto& p = at (x, y);
        const auto keep = 1.0f - alpha;
        p = { c.r * alpha + p.r * keep, c.g * alpha + p.g * keep, c.b * alpha + p.b * keep, alpha + p.a * keep };
    }

    // Paints a colour through a mask moved by (dx, dy), e.g. a shadow or a lit lip.
    void paintMask (const Mask& mask, Rgb colour, float opacity, int dx = 0, int dy = 0)
    {
        const auto area = mask.area.translated (dx, dy).getIntersection ({ width, height });
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                over (x, y, colour, opacity * mask.at (x - dx, y - dy));
    }

    juce::Image toImage() const
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto& p = at (x, y);
                const auto alpha = juce::jlimit (0, 255, juce::roundToInt (p.a * 255.0f));
                auto* out = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
                if (alpha == 0)
                {
                    out->setARGB (0, 0, 0, 0);
                    continue;
                }
                // Quantise the straight colour, then premultiply by the stored alpha, so the
                // PNG writer's un-premultiplying lands back on the intended colour.
                const auto channel = [&] (float premultiplied) {
                    const auto straight = juce::jlimit (0, 255, juce::roundToInt (premultiplied / p.a * 255.0f));
                    return (juce::uint8) ((straight * alpha + 127) / 255);
                };
                out->setARGB ((juce::uint8) alpha, channel (p.r), channel (p.g), channel (p.b));
            }
        return image;
    }

    int width, height;

private:
    std::vector<Rgba> pixels;
};

using Texture = std::function<float (int, int)>;

// Lights a shape as a slab whose edges round over within `bevel` pixels; `depth` sets how steep.
// The blurred coverage serves as the slab's height, so thin strokes come out as round wires.
void paintRelief (Canvas& canvas, const Mask& shape, float bevel, float depth, const Ramp& ramp,
                  float lift = 0.0f, const Texture& texture = {}, float opacity = 1.0f)
{
    const auto height = gaussianBlur (shape, bevel);
    const auto area = shape.area.getIntersection ({ canvas.width, canvas.height });
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto coverage = shape.at (x, y);
            if (coverage <= 0.0f)
                continue;
            const auto gx = 0.5f * (height.at (x + 1, y) - height.at (x - 1, y));
            const auto gy = 0.5f * (height.at (x, y + 1) - height.at (x, y - 1));
            const auto n = normalised ({ -gx * depth, -gy * depth, 1.0f });
            auto v = metalShade (n) + lift;
            if (texture)
                v += texture (x, y);
            canvas.over (x, y, ramp (v), coverage * opacity);
        }
}

void paintShadow (Canvas& canvas, const Mask& shape, float sigma, int dx, int dy, float opacity)
{
    auto grown = Mask (shape.area.expanded ((int) std::ceil (sigma * 3.0f)));
    for (int y = 0; y < grown.height(); ++y)
        for (int x = 0; x < grown.width(); ++x)
            grown.local (x, y) = shape.at (x + grown.area.getX(), y + grown.area.getY());
    canvas.paintMask (gaussianBlur (grown, sigma), {}, opacity, dx, dy);
}

//==============================================================================
juce::Path textPath (juce::Typeface::Ptr face, const juce::String& text, float tracking)
{
    const juce::Font font (juce::FontOptions().withTypeface (face).withHeight (100.0f).withKerningFactor (tracking));
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

// Scales a path to a given width and centres it on a point.
juce::Path fitted (juce::Path path, float width, juce::Point<float> centre)
{
    const auto bounds = path.getBounds();
    const auto scale = width / bounds.getWidth();
    path.applyTransform (juce::AffineTransform::translation (-bounds.getCentre())
                             .scaled (scale)
                             .translated (centre));
    return path;
}

//==============================================================================
// Dark pebbled leather: cell noise for the pebbles, warped so no grid shows, shaded by the lamp,
// with slow mottling and a vignette. The tone is then scaled so that the leather's mean colour
// lands on the panel colour whatever the texture's own average turned out to be.
Canvas leather (int width, int height, juce::int64 seed)
{
    const ValueNoise warp (seed + 1), mottle (seed + 2), fibre (seed + 3);
    const Cells coarse (seed + 4, 12.0f), fine (seed + 5, 4.5f);

    std::vector<float> relief ((size_t) width * (size_t) height), crease (relief.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto px = (float) x + 0.5f, py = (float) y + 0.5f;
            const auto wx = px + 9.0f * warp.fbm (px / 110.0f, py / 110.0f, 3);
            const auto wy = py + 9.0f * warp.fbm (px / 110.0f + 37.1f, py / 110.0f + 11.9f, 3);
            float n1, n2, f1, f2;
            coarse.distances (wx, wy, n1, n2);
            fine.distances (wx * 1.07f, wy, f1, f2);
            const auto pebble = smoothstep (0.0f, 5.0f, n2 - n1);
            const auto dome = 1.0f - clamp01 (n1 / 11.0f);
            const auto grain = smoothstep (0.0f, 2.2f, f2 - f1);
            const auto index = (size_t) y * (size_t) width + (size_t) x;
            relief[index] = 0.62f * pebble + 0.22f * dome + 0.16f * grain + 0.05f * fibre.at (px / 1.7f, py / 1.7f);
            crease[index] = pebble;
        }

    const auto base = hex (0x211f1d);
    std::vector<Rgb> tone (relief.size());
    double sum[3] = {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto h = [&] (int i, int j) { return relief[(size_t) juce::jlimit (0, height - 1, j) * (size_t) width + (size_t) juce::jlimit (0, width - 1, i)]; };
            const auto n = normalised ({ -2.4f * (h (x + 1, y) - h (x - 1, y)), -2.4f * (h (x, y + 1) - h (x, y - 1)), 1.0f });
            const auto lambert = std::max (0.0f, dot (n, lamp)) / lamp.z;
            const auto sheen = std::pow (std::max (0.0f, dot (n, halfway)), 14.0f);

            const auto px = (float) x + 0.5f, py = (float) y + 0.5f;
            const auto blotch = 1.0f + 0.16f * mottle.fbm (px / 260.0f, py / 260.0f, 4);
            const auto dx = (px - 0.5f * (float) width) / (0.5f * (float) width);
            const auto dy = (py - 0.42f * (float) height) / (0.6f * (float) height);
            const auto vignette = 1.0f - 0.28f * std::min (1.0f, dx * dx * 0.7f + dy * dy);
            const auto index = (size_t) y * (size_t) width + (size_t) x;

            const auto shade = (0.5f + 0.5f * lambert) * (0.7f + 0.3f * crease[index]) * blotch * vignette;
            auto c = base * shade + Rgb { 0.10f, 0.095f, 0.09f } * (sheen * vignette);
            tone[index] = c;
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
        }

    const auto count = (double) tone.size();
    const Rgb gain { (float) (base.r * count / sum[0]), (float) (base.g * count / sum[1]), (float) (base.b * count / sum[2]) };
    Canvas canvas (width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto& c = tone[(size_t) y * (size_t) width + (size_t) x];
            canvas.set (x, y, { c.r * gain.r, c.g * gain.g, c.b * gain.b });
        }
    return canvas;
}

// Saddle stitching along a path: a pressed channel, needle holes, then slanted lengths of round
// thread that cast a small shadow.
void paintStitching (Canvas& canvas, const juce::Path& line, float pitch, float stitchLength, float threadWidth)
{
    const juce::Rectangle<int> picture { canvas.width, canvas.height };

    juce::Path channel;
    juce::PathStrokeType (threadWidth + 3.0f).createStrokedPath (channel, line);
    const auto channelMask = maskOf (channel, areaAround (channel, 12, picture));
    canvas.paintMask (gaussianBlur (channelMask, 2.5f), {}, 0.45f);

    juce::Path stitches, holes;
    const auto length = line.getLength();
    const auto count = (int) std::floor (length / pitch);
    const auto step = length / (float) count;
    for (int i = 0; i < count; ++i)
    {
        const auto d = ((float) i + 0.5f) * step;
        const auto p = line.getPointAlongPath (d);
        const auto ahead = line.getPointAlongPath (std::fmod (d + 1.0f, length));
        const auto angle = std::atan2 (ahead.y - p.y, ahead.x - p.x) + 0.22f;
        const auto along = juce::Point<float> (std::cos (angle), std::sin (angle)) * (0.5f * stitchLength);

        juce::Path stitch;
        stitch.addRoundedRectangle (-0.5f * stitchLength, -0.5f * threadWidth, stitchLength, threadWidth, 0.5f * threadWidth);
        stitches.addPath (stitch, juce::AffineTransform::rotation (angle).translated (p));
        holes.addEllipse ((p + along).x - 1.9f, (p + along).y - 1.9f, 3.8f, 3.8f);
        holes.addEllipse ((p - along).x - 1.9f, (p - along).y - 1.9f, 3.8f, 3.8f);
    }

    const auto holeMask = maskOf (holes, areaAround (holes, 4, picture));
    canvas.paintMask (holeMask, hex (0x050403), 0.9f);
    const auto stitchMask = maskOf (stitches, areaAround (stitches, 10, picture));
    paintShadow (canvas, stitchMask, 1.6f, 1, 2, 0.85f);
    paintRelief (canvas, stitchMask, 1.3f, 2.6f, thread, -0.04f);
}

void paintWordmark (Canvas& canvas, juce::Typeface::Ptr face, juce::int64 seed)
{
    const juce::Rectangle<int> picture { canvas.width, canvas.height };
    const ValueNoise brushing (seed);
    const auto brushed = [&brushing] (int x, int y) { return 0.07f * brushing.fbm ((float) x / 60.0f, (float) y * 0.9f, 3); };

    const auto title = fitted (textPath (face, "KRONVALD", 0.06f), 760.0f, { 675.0f, 206.0f });
    const auto titleMask = maskOf (title, areaAround (title, 30, picture));
    paintShadow (canvas, titleMask, 7.0f, 0, 7, 0.9f);
    paintShadow (canvas, titleMask, 1.5f, 0, 2, 0.8f);
    paintRelief (canvas, titleMask, 3.2f, 3.0f, brass, 0.05f, brushed);

    const auto subtitle = fitted (textPath (face, "PARALLEL COMPRESSOR", 0.42f), 470.0f, { 675.0f, 318.0f });
    const auto subtitleMask = maskOf (subtitle, areaAround (subtitle, 12, picture));
    paintShadow (canvas, subtitleMask, 1.2f, 0, 2, 0.85f);
    paintRelief (canvas, subtitleMask, 1.0f, 1.6f, brass, -0.06f);

    // Hairlines either side of the subtitle, ending in small lozenges.
    const auto bounds = subtitle.getBounds();
    juce::Path rules;
    for (const auto side : { -1.0f, 1.0f })
    {
        const auto inner = side < 0.0f ? bounds.getX() - 26.0f : bounds.getRight() + 26.0f;
        const auto outer = inner + side * 120.0f;
        const auto y = bounds.getCentreY();
        rules.addRectangle (juce::jmin (inner, outer), y - 1.1f, 120.0f, 2.2f);
        juce::Path lozenge;
        lozenge.addTriangle (outer, y - 5.0f, outer + side * 7.0f, y, outer, y + 5.0f);
        lozenge.addTriangle (outer, y - 5.0f, outer - side * 7.0f, y, outer, y + 5.0f);
        rules.addPath (lozenge);
    }
    const auto rulesMask = maskOf (rules, areaAround (rules, 10, picture));
    paintShadow (canvas, rulesMask, 1.2f, 0, 2, 0.85f);
    paintRelief (canvas, rulesMask, 0.9f, 1.4f, brass, -0.04f);
}

// A brass roundel at the foot of the panel with a "K" and a ring engraved into it.
void paintEmblem (Canvas& canvas, juce::Typeface::Ptr face, juce::Point<float> centre)
{
    const juce::Rectangle<int> picture { canvas.width, canvas.height };
    constexpr float radius = 44.0f;

    juce::Path disc;
    disc.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    juce::Path engraving;
    juce::PathStrokeType (2.6f).createStrokedPath (engraving, [&] {
        juce::Path ring;
        ring.addEllipse (centre.x - 34.0f, centre.y - 34.0f, 68.0f, 68.0f);
        return ring;
    }());
    engraving.addPath (fitted (textPath (face, "K", 0.0f), 30.0f, centre));

    const auto discMask = maskOf (disc, areaAround (disc, 24, picture));
    const auto cutMask = maskOf (engraving, discMask.area);
    auto faceMask = discMask;
    for (size_t i = 0; i < faceMask.values.size(); ++i)
        faceMask.values[i] = std::max (0.0f, faceMask.values[i] - cutMask.values[i]);

    paintShadow (canvas, discMask, 5.0f, 0, 5, 0.9f);
    canvas.paintMask (discMask, hex (0x1c1309), 1.0f);
    paintRelief (canvas, faceMask, 1.6f, 3.4f, brass, 0.02f);
    // Polish the face towards a low dome so it does not read as a flat coin.
    for (int y = discMask.area.getY(); y < discMask.area.getBottom(); ++y)
        for (int x = discMask.area.getX(); x < discMask.area.getRight(); ++x)
        {
            const auto dx = ((float) x + 0.5f - centre.x) / radius, dy = ((float) y + 0.5f - centre.y) / radius;
            const auto glow = std::exp (-4.0f * ((dx + 0.35f) * (dx + 0.35f) + (dy + 0.45f) * (dy + 0.45f)));
            canvas.over (x, y, hex (0xfff1cc), 0.22f * glow * faceMask.at (x, y));
        }
}

// The well: pure black to the rim, then a thin rounded brass bead, a fine dark seam and a soft
// shadow thrown onto the leather around it.
void paintWell (Canvas& canvas, juce::Point<float> centre, float radius, juce::int64 seed)
{
    const ValueNoise satin (seed);
    constexpr float bead = 9.0f;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
        {
            const auto dx = (float) x + 0.5f - centre.x, dy = (float) y + 0.5f - centre.y;
            const auto r = std::hypot (dx, dy);
            if (r > radius + bead + 60.0f)
                continue;
            const auto ux = dx / std::max (r, 1.0f), uy = dy / std::max (r, 1.0f);

            // Shadow on the leather, deeper below the rim than above it: the lamp is up and left.
            const auto outside = r - (radius + bead);
            if (outside > 0.0f)
            {
                const auto offset = 1.0f + 0.5f * (ux * -lamp.x + uy * -lamp.y);
                canvas.over (x, y, {}, 0.75f * std::exp (-outside / (9.0f + 8.0f * offset)));
            }

            const auto t = (r - radius) / bead;
            if (r < radius + bead + 1.0f)
            {
                const auto slope = 1.6f * (t - 0.5f);
                auto v = metalShade (radialNormal (slope, ux, uy), 30.0f);
                const auto angle = std::atan2 (dy, dx);
                v += 0.04f * satin.fbm ((angle + pi) / twoPi * 64.0f, r * 0.8f, 3, 64);
                const auto coverage = clamp01 (r - radius + 0.5f) * clamp01 (radius + bead - r + 0.5f);
                canvas.over (x, y, lerp (brass (v), hex (0x0a0603), smoothstep (0.75f, 1.0f, t) * 0.6f), coverage);
                // Below the brass's inner edge the well is black, not merely dark.
                canvas.over (x, y, {}, clamp01 (radius - r + 0.5f));
            }
        }
}

juce::Image background (juce::Typeface::Ptr face)
{
    constexpr int width = 1350, height = 1633;
    auto canvas = leather (width, height, 0x4b52);

    juce::Path border;
    border.addRoundedRectangle (40.0f, 40.0f, (float) width - 80.0f, (float) height - 80.0f, 64.0f);
    paintStitching (canvas, border, 25.0f, 17.0f, 5.2f);

    paintWordmark (canvas, face, 0x7a11);
    paintEmblem (canvas, face, { 675.0f, 1452.0f });
    paintWell (canvas, { 673.5f, 896.5f }, 390.0f, 0x3e07);

    auto image = canvas.toImage();
    // The panel's very edge is a touch translucent, so the window's own black shows through the
    // cut edge instead of a hard seam.
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto ring = std::min ({ x, y, width - 1 - x, height - 1 - y });
            if (ring > 1)
                continue;
            data.setPixelColour (x, y, data.getPixelColour (x, y).withAlpha ((juce::uint8) (ring == 0 ? 232 : 240)));
        }
    return image;
}

//==============================================================================
constexpr int ringSize = 725;
constexpr float ringCentre = 0.5f * (float) ringSize;

// Fixed ring: satin brass on a flat band with rounded shoulders and a dark seam on the inside.
juce::Image ringBackground()
{
    const ValueNoise satin (0x1b07), grain (0x1b08);
    Canvas canvas (ringSize, ringSize);
    for (int y = 0; y < ringSize; ++y)
        for (int x = 0; x < ringSize; ++x)
        {
            const auto dx = (float) x + 0.5f - ringCentre, dy = (float) y + 0.5f - ringCentre;
            const auto r = std::hypot (dx, dy);
            const auto alpha = clamp01 ((r - 277.5f) / 5.0f) * clamp01 ((358.8f - r) / 3.8f);
            if (alpha <= 0.0f)
                continue;
            const auto ux = dx / r, uy = dy / r;
            const auto angle = std::atan2 (dy, dx);

            float slope;
            if (r < 292.0f)
                slope = -0.6f * (1.0f - smoothstep (283.0f, 292.0f, r));
            else if (r > 344.0f)
                slope = 0.85f * std::pow (clamp01 ((r - 344.0f) / 14.0f), 1.4f);
            else
                slope = 0.07f * (r - 318.0f) / 26.0f;

            auto v = metalShade (radialNormal (slope, ux, uy), 18.0f) - 0.04f;
            // Circular satin: a soft sheen along the lamp's direction, both sides of the centre.
            v += 0.10f * std::pow (std::abs (std::cos (angle - lampAngle)), 6.0f);
            v += 0.035f * satin.fbm ((angle + pi) / twoPi * 96.0f, r * 0.7f, 3, 96);
            v += 0.02f * grain.at ((float) x / 1.3f, (float) y / 1.3f);

            auto colour = brass (v);
            colour = lerp (colour, hex (0x140c05), 0.9f * (1.0f - smoothstep (282.5f, 286.5f, r)));
            colour = lerp (colour, hex (0x1e1408), 0.55f * smoothstep (353.5f, 358.0f, r));
            canvas.set (x, y, colour, alpha);
        }
    return canvas.toImage();
}

// Turning ring: brushed brass at a fixed 115 alpha. Its texture and broad sheen vary round the
// circle on purpose, so the eye can follow the ring as it turns over the fixed one.
juce::Image ringActive()
{
    const ValueNoise streaks (0x2c01), fibres (0x2c02), sheen (0x2c03);
    Canvas canvas (ringSize, ringSize);
    for (int y = 0; y < ringSize; ++y)
        for (int x = 0; x < ringSize; ++x)
        {
            const auto dx = (float) x + 0.5f - ringCentre, dy = (float) y + 0.5f - ringCentre;
            const auto r = std::hypot (dx, dy);
            if (r < 280.5f || r > 356.5f)
                continue;
            const auto angle = std::atan2 (dy, dx);
            const auto turn = (angle + pi) / twoPi;

            // Shoulders darken whatever the angle, so they may be baked in: the fixed ring's
            // bevels keep reading through the turning one.
            const auto shoulders = 1.0f - smoothstep (281.0f, 294.0f, r) + smoothstep (346.0f, 357.0f, r);
            auto v = 0.54f + 0.13f * (r - 280.5f) / 76.0f - 0.2f * shoulders;
            v += 0.22f * streaks.fbm (turn * 36.0f, r * 0.55f, 4, 36);
            v += 0.12f * fibres.fbm (turn * 300.0f, r * 2.3f, 2, 300);
            v += 0.12f * sheen.fbm (turn * 5.0f, 0.0f, 2, 5);
            v += 0.06f * std::cos (2.0f * angle + 0.7f);
            canvas.set (x, y, brass (v), 115.0f / 255.0f);
        }
    return canvas.toImage();
}

// Lens: a glossy black face under a thin brass bezel, with a soft window reflection up and right.
juce::Image lens()
{
    constexpr int size = 594;
    constexpr float centre = 0.5f * (float) size;
    const ValueNoise dither (0x3d01), satin (0x3d02);
    Canvas canvas (size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto dx = (float) x + 0.5f - centre, dy = (float) y + 0.5f - centre;
            const auto r = std::hypot (dx, dy);
            const auto alpha = clamp01 ((297.0f - r) / 5.0f);
            if (alpha <= 0.0f)
                continue;
            const auto ux = dx / std::max (r, 1.0f), uy = dy / std::max (r, 1.0f);

            // The face: near-black, a shade lighter at the top, darker into the bezel's shadow.
            auto face = 0.066f - 0.006f * dy / centre;
            face *= 1.0f - 0.4f * std::pow (smoothstep (200.0f, 283.0f, r), 2.0f);
            const auto fromTop = std::atan2 (dx, -dy);
            const auto across = std::remainder (fromTop - 0.25f * pi, twoPi);
            const auto streak = std::exp (-across * across / (2.0f * 0.32f * 0.32f)) * std::exp (-std::pow ((r - 236.0f) / 24.0f, 2.0f));
            const auto bloomDistance = std::hypot (dx - 118.0f, dy + 118.0f);
            const auto bloom = std::exp (-bloomDistance * bloomDistance / (2.0f * 95.0f * 95.0f));
            face += 0.16f * streak + 0.035f * bloom;
            face += 0.0025f * dither.at ((float) x * 0.9f, (float) y * 0.9f);
            Rgb colour { face, face * 0.985f, face * 0.975f };

            // The seam between face and bezel, then the bezel itself.
            colour = lerp (colour, hex (0x040303), smoothstep (280.0f, 282.5f, r));
            if (r > 283.0f)
            {
                const auto t = (r - 284.0f) / 11.0f;
                auto v = metalShade (radialNormal (1.7f * (t - 0.45f), ux, uy), 28.0f);
                v += 0.03f * satin.fbm ((fromTop + pi) / twoPi * 80.0f, r, 2, 80);
                v -= 0.35f * smoothstep (292.0f, 297.0f, r);
                colour = lerp (colour, brass (v), clamp01 (r - 283.5f));
            }
            canvas.set (x, y, colour, alpha);
        }
    return canvas.toImage();
}

//==============================================================================
constexpr int pointerFrame = 46;
constexpr int pointerFrames = kronvald::layout::knob::pointerFrames;

// Pointer strip: per frame, a brass bar sunk in a groove, lying along the radius at i * 10 - 130
// degrees. Each frame is lit from the same lamp, which is why the frames are drawn in advance
// rather than rotating one picture.
juce::Image pointerStrip()
{
    Canvas canvas (pointerFrame, pointerFrame * pointerFrames);
    for (int i = 0; i < pointerFrames; ++i)
    {
        const auto angle = juce::degreesToRadians (kronvald::layout::travel::startDegrees
                                                   + (float) i * kronvald::layout::knob::pointerFrameStepDegrees);
        const auto place = juce::AffineTransform::rotation (angle)
                               .translated (0.5f * (float) pointerFrame, ((float) i + 0.5f) * (float) pointerFrame);
        const auto frame = juce::Rectangle<int> (0, i * pointerFrame, pointerFrame, pointerFrame);

        juce::Path groove, bar;
        groove.addRoundedRectangle (-6.5f, -19.5f, 13.0f, 39.0f, 6.5f);
        bar.addRoundedRectangle (-3.6f, -15.5f, 7.2f, 31.0f, 3.6f);
        groove.applyTransform (place);
        bar.applyTransform (place);

        const auto grooveMask = maskOf (groove, frame);
        auto barMask = maskOf (bar, frame);

        // Light lip below the groove, shadowed edge above it, then the dark groove itself.
        auto lip = gaussianBlur (grooveMask, 0.8f);
        canvas.paintMask (lip, hex (0xe9cf93), 0.55f, 0, 1);
        canvas.paintMask (lip, hex (0x0d0804), 0.6f, 0, -1);
        canvas.paintMask (grooveMask, hex (0x120c06), 0.96f);

        // The bar's shadow falls on the groove floor only.
        auto barShadow = gaussianBlur (barMask, 1.3f);
        for (int y = frame.getY(); y < frame.getBottom(); ++y)
            for (int x = 0; x < pointerFrame; ++x)
                canvas.over (x, y, {}, 0.8f * barShadow.at (x - 1, y - 2) * grooveMask.at (x, y));

        paintRelief (canvas, barMask, 1.6f, 3.2f, brass, 0.1f);
    }
    return canvas.toImage();
}

// Dot hole: a black hole with a brownish rim, a soft shadow up and right and a light lip down
// and left. Supersampled, as it is drawn small and every edge shows.
juce::Image dropHole()
{
    constexpr int width = 34, height = 33;
    constexpr int samples = 4;
    const juce::Point<float> centre { 17.0f, 16.5f };
    constexpr float holeRadius = 11.7f, rimRadius = 13.0f;
    Canvas canvas (width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            Rgba sum;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                {
                    const auto px = (float) x + ((float) sx + 0.5f) / samples;
                    const auto py = (float) y + ((float) sy + 0.5f) / samples;
                    const auto d = std::hypot (px - centre.x, py - centre.y);
                    const auto shadowDistance = std::hypot (px - centre.x - 1.9f, py - centre.y + 1.9f);
                    const auto lipDistance = std::hypot (px - centre.x + 1.7f, py - centre.y - 1.7f);

                    Canvas point (1, 1);
                    point.over (0, 0, {}, 0.7f * (1.0f - smoothstep (12.0f, 16.8f, shadowDistance)));
                    point.over (0, 0, hex (0xb49a78), 0.5f * (1.0f - smoothstep (12.4f, 15.8f, lipDistance)) * smoothstep (12.5f, 13.6f, d));
                    if (d < rimRadius)
                    {
                        const auto lit = 0.5f + 0.5f * ((centre.x - px) + (py - centre.y)) / (1.4142f * d + 1.0e-3f);
                        point.over (0, 0, lerp (hex (0x3b2816), hex (0x8a6640), lit), 1.0f);
                    }
                    if (d < holeRadius)
                        point.over (0, 0, hex (0x0b0806) * std::pow (d / holeRadius, 5.0f), 1.0f);
                    const auto& p = point.at (0, 0);
                    sum = { sum.r + p.r, sum.g + p.g, sum.b + p.b, sum.a + p.a };
                }
            constexpr float n = samples * samples;
            canvas.at (x, y) = { sum.r / n, sum.g / n, sum.b / n, sum.a / n };
        }
    return canvas.toImage();
}

//==============================================================================
// Area-average reduction, good enough for a contact sheet at fractional scales.
juce::Image shrink (const juce::Image& source, int width, int height)
{
    juce::Image result (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const auto sx = (float) source.getWidth() / (float) width, sy = (float) source.getHeight() / (float) height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto x0 = (int) std::floor ((float) x * sx), x1 = std::max (x0 + 1, (int) std::floor ((float) (x + 1) * sx));
            const auto y0 = (int) std::floor ((float) y * sy), y1 = std::max (y0 + 1, (int) std::floor ((float) (y + 1) * sy));
            float a = 0, r = 0, g = 0, b = 0;
            for (int j = y0; j < std::min (y1, source.getHeight()); ++j)
                for (int i = x0; i < std::min (x1, source.getWidth()); ++i)
                {
                    const auto* p = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (i, j));
                    a += p->getAlpha();
                    r += p->getRed();
                    g += p->getGreen();
                    b += p->getBlue();
                }
            const auto n = (float) ((std::min (x1, source.getWidth()) - x0) * (std::min (y1, source.getHeight()) - y0));
            reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y))
                ->setARGB ((juce::uint8) juce::roundToInt (a / n), (juce::uint8) juce::roundToInt (r / n),
                           (juce::uint8) juce::roundToInt (g / n), (juce::uint8) juce::roundToInt (b / n));
        }
    return result;
}

struct Picture
{
    juce::String name;
    juce::Image image;
};

juce::Image contactSheet (const std::vector<Picture>& pictures, juce::Typeface::Ptr face)
{
    const auto find = [&] (const char* name) {
        for (const auto& p : pictures)
            if (p.name == name)
                return p.image;
        return juce::Image();
    };

    juce::Image sheet (juce::Image::ARGB, 1830, 1420, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff808080));
    const juce::Font label (juce::FontOptions().withTypeface (face).withHeight (22.0f).withKerningFactor (0.08f));
    g.setFont (label);

    const auto place = [&] (const char* name, const juce::Image& shown, int x, int y) {
        const auto original = find (name);
        g.setColour (juce::Colour (0xff2a2a2a));
        g.drawText (juce::String (name) + ".png  " + juce::String (original.getWidth()) + " x " + juce::String (original.getHeight()),
                    x, y - 34, 700, 28, juce::Justification::bottomLeft);
        g.drawImageAt (shown, x, y);
    };

    const auto bg = find ("background");
    place ("background", shrink (bg, 1013, 1225), 40, 70);
    place ("ring_bg", shrink (find ("ring_bg"), 363, 363), 1093, 70);
    place ("ring_active", shrink (find ("ring_active"), 363, 363), 1093, 483);
    place ("lens", shrink (find ("lens"), 297, 297), 1093, 896);

    // The dot enlarged four times, pixel for pixel.
    const auto drop = find ("drop");
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setColour (juce::Colour (0xff2a2a2a));
    g.drawText ("drop.png  34 x 33 (x4)", 1093, 1206, 400, 28, juce::Justification::bottomLeft);
    g.drawImage (drop, 1093, 1240, 136, 132, 0, 0, drop.getWidth(), drop.getHeight());

    // The pointer strip in three columns of nine frames, twice their size.
    const auto strip = find ("ring_ptr");
    g.drawText ("ring_ptr.png  46 x 1242 (x2)", 1500, 36, 330, 28, juce::Justification::bottomLeft);
    for (int i = 0; i < pointerFrames; ++i)
    {
        const auto x = 1500 + (i / 9) * 104, y = 70 + (i % 9) * 100;
        g.drawImage (strip, x, y, 2 * pointerFrame, 2 * pointerFrame, 0, i * pointerFrame, pointerFrame, pointerFrame);
        g.setColour (juce::Colour (0xff3a3a3a));
        g.drawText (juce::String (i * 10 - 130), x - 4, y + 76, 100, 24, juce::Justification::centredRight);
    }

    // The knob assembled as the editor stacks it, turned a little, on a patch of the well.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto knob = juce::Rectangle<float> (1500.0f, 1000.0f, 290.0f, 290.0f);
    g.setColour (juce::Colour (0xff2a2a2a));
    g.drawText ("assembled, at 40", 1500, 966, 330, 28, juce::Justification::bottomLeft);
    g.setColour (juce::Colours::black);
    g.fillEllipse (knob.expanded (14.0f));
    const auto square = [&] (const juce::Image& image, float size, float turn) {
        g.drawImageTransformed (shrink (image, juce::roundToInt (size), juce::roundToInt (size)),
                                juce::AffineTransform::translation (-0.5f * size, -0.5f * size)
                                    .rotated (turn)
                                    .translated (knob.getCentre()));
    };
    const auto ringSide = knob.getWidth();
    square (find ("ring_bg"), ringSide, 0.0f);
    square (find ("ring_active"), ringSide, juce::degreesToRadians (40.0f));
    square (find ("lens"), ringSide * kronvald::layout::knob::lensToRing, 0.0f);
    // Frame 17 is the bar at 40 degrees; it sits midway across the ring's band.
    const auto frame = strip.getClippedImage ({ 0, 17 * pointerFrame, pointerFrame, pointerFrame });
    const auto frameSide = (float) pointerFrame * ringSide / kronvald::layout::knob::stripPixelsPerRing;
    const auto along = juce::Point<float> (std::sin (juce::degreesToRadians (40.0f)), -std::cos (juce::degreesToRadians (40.0f)));
    const auto at = knob.getCentre() + along * (ringSide * 318.0f / (float) ringSize);
    g.drawImage (frame, juce::Rectangle<float> (frameSide, frameSide).withCentre (at), juce::RectanglePlacement::stretchToFit);
    return sheet;
}

#if KRONVALD_SYSTEM_LIBPNG
// The picture as 8-bit RGBA (or RGB), encoded as the framework's writer does, rows filtered either
// not at all or adaptively as libpng chooses.
juce::MemoryBlock encodePng (const juce::Image& image, bool adaptiveFilters)
{
    juce::MemoryBlock out;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    if (info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        return {};
    }
    png_set_write_fn (
        png, &out, [] (png_structp p, png_bytep data, png_size_t n) {
            static_cast<juce::MemoryBlock*> (png_get_io_ptr (p))->append (data, n);
        },
        nullptr);

    const bool alpha = image.hasAlphaChannel();
    const int width = image.getWidth(), height = image.getHeight();
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_filter (png, PNG_FILTER_TYPE_BASE, adaptiveFilters ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
    png_color_8 bits {};
    bits.red = bits.green = bits.blue = 8;
    bits.alpha = alpha ? 8 : 0;
    png_set_sBIT (png, info, &bits);
    png_write_info (png, info);

    std::vector<png_byte> row ((size_t) width * 4);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* dst = row.data();
        for (int x = 0; x < width; ++x)
        {
            juce::PixelARGB p (*reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y)));
            if (alpha)
                p.unpremultiply();
            *dst++ = p.getRed();
            *dst++ = p.getGreen();
            *dst++ = p.getBlue();
            if (alpha)
                *dst++ = p.getAlpha();
        }
        png_write_row (png, row.data());
    }
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out;
}
#endif

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
#if KRONVALD_SYSTEM_LIBPNG
    // The smaller of the two encodings. For the leather's fine grain that is the unfiltered one,
    // which also decodes in little more than half the time.
    const auto plain = encodePng (image, false);
    const auto filtered = encodePng (image, true);
    const auto& smaller = plain.getSize() > 0 && (filtered.getSize() == 0 || plain.getSize() < filtered.getSize()) ? plain : filtered;
    return smaller.getSize() > 0 && file.replaceWithData (smaller.getData(), smaller.getSize());
#else
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
#endif
}

int usage()
{
    std::cerr << "usage: kronvald-artwork IMAGES_DIR [--font FONT.ttf] [--sheet SHEET.png]\n"
                 "  FONT defaults to IMAGES_DIR/../fonts/BlackOpsOne-Regular.ttf\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    juce::File imagesDir, fontFile, sheetFile;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if ((arg == "--font" || arg == "--sheet") && i + 1 < argc)
            (arg == "--font" ? fontFile : sheetFile) = cwd.getChildFile (juce::String (argv[++i]));
        else if (imagesDir == juce::File() && ! arg.startsWith ("--"))
            imagesDir = cwd.getChildFile (arg);
        else
            return usage();
    }
    if (imagesDir == juce::File())
        return usage();
    if (fontFile == juce::File())
        fontFile = imagesDir.getSiblingFile ("fonts").getChildFile ("BlackOpsOne-Regular.ttf");

    juce::MemoryBlock fontData;
    if (! fontFile.loadFileAsData (fontData) || fontData.isEmpty())
    {
        std::cerr << "kronvald-artwork: cannot read " << fontFile.getFullPathName() << "\n";
        return 1;
    }
    const auto face = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    if (face == nullptr)
    {
        std::cerr << "kronvald-artwork: " << fontFile.getFullPathName() << " is not a usable font\n";
        return 1;
    }
    if (! imagesDir.createDirectory())
    {
        std::cerr << "kronvald-artwork: cannot create " << imagesDir.getFullPathName() << "\n";
        return 1;
    }

    const std::vector<Picture> pictures {
        { "background", background (face) },
        { "ring_bg", ringBackground() },
        { "ring_active", ringActive() },
        { "lens", lens() },
        { "ring_ptr", pointerStrip() },
        { "drop", dropHole() },
    };

    for (const auto& picture : pictures)
    {
        const auto file = imagesDir.getChildFile (picture.name + ".png");
        if (! writePng (picture.image, file))
        {
            std::cerr << "kronvald-artwork: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFileName() << "  " << picture.image.getWidth() << " x " << picture.image.getHeight()
                  << "  " << file.getSize() << " bytes\n";
    }

    if (sheetFile != juce::File())
    {
        sheetFile.getParentDirectory().createDirectory();
        if (! writePng (contactSheet (pictures, face), sheetFile))
        {
            std::cerr << "kronvald-artwork: cannot write " << sheetFile.getFullPathName() << "\n";
            return 1;
        }
        std::cout << sheetFile.getFileName() << "  " << sheetFile.getSize() << " bytes\n";
    }
    return 0;
}
