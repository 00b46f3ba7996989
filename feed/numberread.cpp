/*
 * Parses numbers leniently, without reporting errors. ReadNumber copies the text without its
 * blanks, then takes either the "&" branch, which accumulates digits in readRadix, or the decimal
 * branch, which handles the sign itself and leaves the rest to from_chars. HasNumber strips the
 * text the same way and tests only how it starts, so a change to what may start a number must be
 * made in both.
 */
#include "feed/numberread.h"

#include <charconv>
#include <limits>
#include <string>

namespace pelkora {
namespace {

bool isDropped(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

double readRadix(const std::string &s, std::size_t pos, int radix)
{
    double value = 0;
    for (; pos < s.size(); ++pos) {
        const char c = s[pos];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // A digit can be valid hex and still too large for the radix: "&O178" gives 1 * 8 + 7 = 15
        // and stops at the 8.
        if (digit >= radix)
            break;
        value = value * radix + digit;
    }
    return value;
}

} // namespace

double ReadNumber(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (!isDropped(c))
            s.push_back(c);

    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'H' || s[1] == 'h')
            return readRadix(s, 2, 16);
        if (s[1] == 'O' || s[1] == 'o')
            return readRadix(s, 2, 8);
        return 0;
    }

    // The sign, then the longest decimal prefix, read by from_chars (which
    // ignores the user's locale). Only digits or a point may start it: "inf"
    // and "nan" are no numbers here.
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const char *first = s.data() + i;
    const char *last = s.data() + s.size();
    // A second sign ends here as well: "--5" reads as 0, although from_chars by itself would
    // accept a minus.
    if (first == last || !((*first >= '0' && *first <= '9') || *first == '.'))
        return 0;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::invalid_argument)
        return 0;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched here: decide between overflow and underflow.
        const std::string_view read(first, static_cast<std::size_t>(end - first));
        // The exponent's sign tells the two apart: "1e-999" becomes 0 and "1e999" infinity.
        const auto e = read.find_first_of("eE");
        const bool negExp = e != std::string_view::npos && e + 1 < read.size() && read[e + 1] == '-';
        value = negExp ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

bool HasNumber(std::string_view text)
{
    std::string s;
    for (char c : text)
        if (!isDropped(c))
            s.push_back(c);
    auto digitAt = [&](std::size_t i, int radix) {
        if (i >= s.size())
            return false;
        const char c = s[i];
        // Setting bit 0x20 folds upper case to lower; 99 is above both radixes in use, so other
        // characters fail the test.
        const int d = c >= '0' && c <= '9'           ? c - '0'
            : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                     : 99;
        return d < radix;
    };
    if (s.size() >= 2 && s[0] == '&')
        return (s[1] == 'H' || s[1] == 'h') ? digitAt(2, 16) : (s[1] == 'O' || s[1] == 'o') && digitAt(2, 8);
    std::size_t i = s.size() > 0 && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    // A point counts only with a digit behind it: "-.5" is a number, "-." is not.
    return digitAt(i, 10) || (i < s.size() && s[i] == '.' && digitAt(i + 1, 10));
}

} // namespace pelkora
