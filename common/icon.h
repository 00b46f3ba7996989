#pragma once

namespace pelkora {

// The program's two icons, the tray's and the windows': ICON1 at rest, the
// two taking turns while an alert blinks.
enum class Icon { ICON1, ICON2 };

// As the link carries it (WindowState::icon): 0 or 1.
inline constexpr int IconNumber(Icon icon) { return icon == Icon::ICON2 ? 1 : 0; }
inline constexpr Icon IconOfNumber(int number) { return number == 1 ? Icon::ICON2 : Icon::ICON1; }
// As its pictures are named (ICON1-22.png, ...).
inline constexpr const char *IconName(Icon icon) { return icon == Icon::ICON2 ? "ICON2" : "ICON1"; }

} // namespace pelkora
