#include "numberread.h"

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

    // Collect the longest prefix that forms a decimal number, then convert it
    // with from_chars, which ignores the user's locale.
    std::string num;
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        num.push_back(s[i++]);
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        std::string frac;
        std::size_t j = i + 1;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            frac.push_back(s[j++]);
        if (!frac.empty() || digits) {
            num += '.';
            num += frac;
            digits = digits || !frac.empty();
            i = j;
        }
    }
    if (!digits)
        return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exp.push_back(s[j++]);
        bool expDigits = false;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            exp.push_back(s[j++]);
            expDigits = true;
        }
        if (expDigits)
            num += exp;
    }
    if (num.front() == '.')
        num.insert(num.begin(), '0');
    if (num.back() == '.')
        num.pop_back();

    double value = 0;
    const auto res = std::from_chars(num.data(), num.data() + num.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched here: decide between overflow and underflow.
        const auto e = num.find('e');
        const bool negExp = e != std::string::npos && e + 1 < num.size() && num[e + 1] == '-';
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
        const int d = c >= '0' && c <= '9' ? c - '0'
            : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                     : 99;
        return d < radix;
    };
    if (s.size() >= 2 && s[0] == '&')
        return (s[1] == 'H' || s[1] == 'h') ? digitAt(2, 16) : (s[1] == 'O' || s[1] == 'o') && digitAt(2, 8);
    std::size_t i = s.size() > 0 && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    return digitAt(i, 10) || (i < s.size() && s[i] == '.' && digitAt(i + 1, 10));
}

} // namespace pelkora
