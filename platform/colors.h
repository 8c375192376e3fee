// Class-library colours: 0x00BBGGRR values, and system colours with the high
// bit set whose low byte is the system colour index.
#pragma once

#include <cstdint>

namespace platform {

using TColor = std::int32_t;

// Defines the named colour constants of the class library and helpers that pack and unpack the
// red, green and blue bytes of an RGB value, with ColorToRGB resolving a system colour to a
// concrete RGB. The unsigned literal is cast because 0x80000000 does not fit a signed 32-bit int,
// so clSystemColor and every system colour built from it is negative as a TColor.
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
// Each system colour ORs its index, 0 to 24 here, into the low byte of clSystemColor.
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

// Red sits in the low byte, so clRed is 0x0000FF while clNavy puts 0x80 in the high blue byte.
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
// clNone and clDefault set bits above the 24 colour bits but not the high bit, so they match
// neither a plain RGB value nor a system colour.
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The RGB value a colour stands for; system colours take the classic
// desktop scheme so that drawing does not depend on the desktop's theme.
std::uint32_t ColorToRGB(TColor color);

// With RGB(0x12, 0x34, 0x56) giving 0x563412, GetRValue returns 0x12 and GetGValue returns 0x34.
inline constexpr std::uint8_t GetRValue(std::uint32_t rgb) { return rgb & 0xFF; }
inline constexpr std::uint8_t GetGValue(std::uint32_t rgb) { return (rgb >> 8) & 0xFF; }
inline constexpr std::uint8_t GetBValue(std::uint32_t rgb) { return (rgb >> 16) & 0xFF; }
// The byte arguments are combined as integers, so no channel can overflow into the next.
inline constexpr std::uint32_t RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return r | (g << 8) | (static_cast<std::uint32_t>(b) << 16);
}

} // namespace platform
