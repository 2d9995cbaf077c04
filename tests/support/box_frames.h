// A check of every box on a screen: each framed box (the single-line frame of DrawShadowBox)
// keeps at least one blank between its frame and what is written inside it, and nothing
// written over its frame. The screen tests run it over every screen the program waited at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console/headless.h"

namespace testing_support {

// What is wrong with the boxes of `screen`, one line each ("the box at rows 17 to 21, columns
// 18 to 61: row 18 has text next to its right frame"); nothing when every box is right. A box
// whose sides are both covered (by another box drawn over it) is not looked at.
std::vector<std::string> BoxFaults(const platform::ScreenPicture& screen);

// The first row of `screen` that shows `text`; 0 when none does.
int RowWith(const platform::ScreenPicture& screen, std::string_view text);

// Adds a test failure for each fault of each screen at which `keys`'s program waited for a key.
void ExpectBoxesKeepTheirMargins(const platform::HeadlessBackend& keys);

}  // namespace testing_support
