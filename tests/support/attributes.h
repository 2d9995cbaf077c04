// The attribute bytes of the installer's screens, named by their colours as the routines set
// them (foreground on background): the background AND 7 in the high nibble, the foreground AND
// 15 in the low one, and 128 for a blinking foreground (16 and up).
#pragma once

#include <cstdint>

namespace testing_support::attributes {

constexpr std::uint8_t GreyOnBlack = 0x07;         // 7 on 0: the shadows
constexpr std::uint8_t WhiteOnBlack = 0x0F;        // 15 on 0: the work area
constexpr std::uint8_t BlueOnBlue = 0x11;          // 1 on 1: the backdrop (no routine draws in it)
constexpr std::uint8_t YellowOnBlue = 0x1E;        // 14 on 9: a value in a prompt box
constexpr std::uint8_t WhiteOnBlue = 0x1F;         // 15 on 9: the prompt boxes, the title bands
constexpr std::uint8_t BlackOnRed = 0x40;          // 0 on 4: the progress bar
constexpr std::uint8_t YellowOnRed = 0x4E;         // 14 on 4: the key line of an error box
constexpr std::uint8_t WhiteOnRed = 0x4F;          // 15 on 4: the error boxes, text on the bar
constexpr std::uint8_t BlackOnGrey = 0x70;         // 0 on 7: the edit fields, the progress track
constexpr std::uint8_t BlinkingWhiteOnRed = 0xCF;  // 31 on 4: the message of an error box

}  // namespace testing_support::attributes
