// SPDX-License-Identifier: MIT
// Names of parameterised test cases: GoogleTest takes only letters, digits and underscores.
#pragma once

#include <cctype>
#include <string>

namespace tovelmi::test_support {

// A readable label ("tags in either order") as a test name ("tags_in_either_order").
inline std::string TestNameOf(const char* label) {
    std::string name;
    for (const char* p = label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// For INSTANTIATE_TEST_SUITE_P: names each case after its parameter's `label`.
struct NameFromLabel {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return TestNameOf(info.param.label);
    }
};

}  // namespace tovelmi::test_support
