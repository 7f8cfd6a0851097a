#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>
#include <vector>

namespace vorlan::test
{
/** A colour as an ARGB pixel holds it: premultiplied, 0..255 per channel, kept unrounded. */
struct Premultiplied
{
    double a = 0.0, r = 0.0, g = 0.0, b = 0.0;

    static Premultiplied of (juce::Colour c)
    {
        const auto alpha = c.getAlpha() / 255.0;
        return { 255.0 * alpha, c.getRed() * alpha, c.getGreen() * alpha, c.getBlue() * alpha };
    }

    /** The pixel of image at (x, y) as stored. */
    static Premultiplied at (const juce::Image& image, int x, int y)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        jassert (image.getFormat() == juce::Image::ARGB);
        const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
        return { static_cast<double> (p->getAlpha()), static_cast<double> (p->getRed()),
                 static_cast<double> (p->getGreen()), static_cast<double> (p->getBlue()) };
    }

    /** c as the framework stores it in an ARGB pixel (premultiplied and rounded). */
    static Premultiplied stored (juce::Colour c)
    {
        juce::Image pixel (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
        pixel.setPixelAt (0, 0, c);
        return at (pixel, 0, 0);
    }

    bool operator== (const Premultiplied& other) const
    {
        return juce::exactlyEqual (a, other.a) && juce::exactlyEqual (r, other.r) && juce::exactlyEqual (g, other.g)
            && juce::exactlyEqual (b, other.b);
    }

    /** This colour laid over below. */
    Premultiplied over (Premultiplied below) const
    {
        const auto keep = 1.0 - a / 255.0;
        return { a + below.a * keep, r + below.r * keep, g + below.g * keep, b + below.b * keep };
    }

    friend std::ostream& operator<< (std::ostream& out, const Premultiplied& p)
    {
        return out << "(a " << p.a << ", r " << p.r << ", g " << p.g << ", b " << p.b << ")";
    }
};

/** One colour stop of a gradient. */
struct Stop
{
    double position;
    juce::Colour colour;
};

/** The colour of a radial gradient with these stops (the first at 0, the last at 1) at the
    fraction t of its radius: neighbouring stops blended unpremultiplied, as the framework does;
    beyond the last stop its colour. */
inline Premultiplied radialAt (const std::vector<Stop>& stops, double t)
{
    t = std::clamp (t, 0.0, 1.0);
    for (std::size_t i = 1; i < stops.size(); ++i)
    {
        if (t <= stops[i].position)
        {
            const auto& lo = stops[i - 1];
            const auto& hi = stops[i];
            const auto f = (t - lo.position) / (hi.position - lo.position);
            const auto mix = [f] (juce::uint8 x, juce::uint8 y) { return x + (y - x) * f; };
            const auto alpha = mix (lo.colour.getAlpha(), hi.colour.getAlpha()) / 255.0;
            return { 255.0 * alpha, alpha * mix (lo.colour.getRed(), hi.colour.getRed()),
                     alpha * mix (lo.colour.getGreen(), hi.colour.getGreen()), alpha * mix (lo.colour.getBlue(), hi.colour.getBlue()) };
        }
    }
    return Premultiplied::of (stops.back().colour);
}

/** Something laid over a pixel: a colour, or a radial gradient of stops, reached at the fraction
    t of its radius, which the framework's colour table may read off by up to `slack`. */
struct Layer
{
    /** A radial gradient of stops, reached at the fraction t of its radius. */
    static Layer gradient (std::vector<Stop> stops, double t, double slack)
    {
        Layer layer;
        layer.stops = std::move (stops);
        layer.t = t;
        layer.slack = slack;
        return layer;
    }

    /** A layer of one colour, as stored in a pixel. */
    static Layer of (Premultiplied colour)
    {
        Layer layer;
        layer.fixed = colour;
        layer.isFixed = true;
        return layer;
    }

    Premultiplied at (double where) const { return isFixed ? fixed : radialAt (stops, where); }

    std::vector<Stop> stops;
    double t = 0.0;
    double slack = 0.0;
    Premultiplied fixed;
    bool isFixed = false;
};

/** The slack of a radial gradient of the given radius in physical pixels: the framework reads its
    colours from a table of three entries per pixel of radius, to the nearest entry. */
inline double tableSlack (double radiusPx)
{
    return 2.0 / std::max (1.0, 3.0 * std::floor (radiusPx));
}

/** The lowest and highest value, channel by channel, of the layers (first laid first) over
    below, each gradient read anywhere within its slack. */
inline std::pair<Premultiplied, Premultiplied> layeredRange (const std::vector<Layer>& layers, Premultiplied below)
{
    Premultiplied lo = below, hi = below;
    for (const auto& layer : layers)
    {
        const auto a = layer.at (layer.t - layer.slack);
        const auto b = layer.at (layer.t + layer.slack);
        const auto c = layer.at (layer.t);
        Premultiplied nextLo, nextHi;
        bool first = true;
        for (const auto& top : { a, b, c })
            for (const auto& under : { lo, hi })
            {
                const auto v = top.over (under);
                if (first)
                {
                    nextLo = nextHi = v;
                    first = false;
                    continue;
                }
                nextLo = { std::min (nextLo.a, v.a), std::min (nextLo.r, v.r), std::min (nextLo.g, v.g), std::min (nextLo.b, v.b) };
                nextHi = { std::max (nextHi.a, v.a), std::max (nextHi.r, v.r), std::max (nextHi.g, v.g), std::max (nextHi.b, v.b) };
            }
        lo = nextLo;
        hi = nextHi;
    }
    return { lo, hi };
}

/** True when every channel of pixel lies within [range.first - under, range.second + over]. The
    framework's 8-bit blending truncates (premultiplying a gradient's colours, and each colour laid
    over another), so a pixel can fall up to about two levels short per layer laid on it. */
inline bool inRange (Premultiplied pixel, const std::pair<Premultiplied, Premultiplied>& range, double under, double over)
{
    const auto ok = [under, over] (double v, double lo, double hi) { return v >= lo - under && v <= hi + over; };
    return ok (pixel.a, range.first.a, range.second.a) && ok (pixel.r, range.first.r, range.second.r)
        && ok (pixel.g, range.first.g, range.second.g) && ok (pixel.b, range.first.b, range.second.b);
}

/** The tolerance below the range for a pixel with the given number of layers laid on it. */
inline double truncationFor (std::size_t layers)
{
    return 1.0 + 2.0 * static_cast<double> (layers);
}

} // namespace vorlan::test
