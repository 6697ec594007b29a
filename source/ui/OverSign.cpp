// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ui/OverSign.h"

#include "ui/Layout.h"
#include "ui/Palette.h"

namespace kronvald
{
namespace
{
namespace over = layout::over;

const juce::String text ("OVER");
} // namespace

OverSign::OverSign() :
    word (GlowText::Style { over::fontHeight, 0.0f, over::glow, colours::overText, colours::overGlow })
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

void OverSign::update (bool wentOver, double nowMs)
{
    if (wentOver)
        lastOverMs = nowMs;
    // A clock that went back is no reason to keep the sign lit.
    const bool lit = nowMs >= lastOverMs && nowMs - lastOverMs < over::holdMs;
    if (lit != isVisible())
        setVisible (lit);
}

void OverSign::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float unit = static_cast<float> (getWidth()) / over::width;
    const int oversample = GlowText::smallTextOversample (p);
    // The line is centred in a square as wide as the box, and the box sits across its middle.
    const int box = getWidth();
    const auto& line = word.get (text, unit, box, oversample, p);
    if (line.image.isValid())
        g.drawImageTransformed (line.image, juce::AffineTransform::scale (1.0f / p)
                                                .translated (line.x, line.y + static_cast<float> ((getHeight() - box) / 2)));
}
} // namespace kronvald
