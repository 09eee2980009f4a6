// SPDX-License-Identifier: MIT
#include "report/report_text.h"

#include <algorithm>

namespace tovelmi {

// Supplies the text and number helpers the report pages share. Escaping reads the input once and
// appends to a separate string, so the & of a reference it has just written is not escaped again.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return FormatText("%zu %s", n, n == 1 ? one : many);
}

std::uint32_t Median(std::vector<std::uint32_t> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    // The sum is made in 64 bits so that two large values cannot wrap; middle values of 800 and
    // 1201 give 1000.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(values[n / 2 - 1]) + values[n / 2]) / 2);
}

}  // namespace tovelmi
