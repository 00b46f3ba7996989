#pragma once
#include <string_view>

namespace pelkora {

// Reads a number the lenient way the feed's publishers rely on: blanks, tabs
// and line feeds are dropped wherever they stand, reading stops at the first
// character that cannot continue the number, and text that does not start
// with a number reads as 0. "&H" and "&O" prefixes read hex and octal.
// The result may be infinite (huge exponents); callers decide what to accept.
double ReadNumber(std::string_view text);

// Whether ReadNumber finds a number at all: false when the text reads as 0
// only because it does not start with one ("abc", "", "&X1").
bool HasNumber(std::string_view text);

} // namespace pelkora
