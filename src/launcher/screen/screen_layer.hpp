#pragma once

namespace moonvale {

// Which part of a screen's picture a draw call makes. The still part is what
// stays the same while only the clock runs; the moving part (sparkles, caret,
// indeterminate block) is drawn over it and touches none of the pixels the
// still part draws after the background, so drawing the two one after the
// other gives the same picture as drawing it whole.
enum class ScreenLayer { Whole, Still, Moving };

} // namespace moonvale
