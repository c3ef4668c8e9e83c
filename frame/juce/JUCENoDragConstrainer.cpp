/*
 * Cancels any move or resize by the user: the proposed bounds are replaced by the previous ones,
 * and the limits and stretched edges are ignored.
 */
#include "frame/juce/JUCENoDragConstrainer.h"

void JUCENoDragConstrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
    const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    bounds = previousBounds;
}
