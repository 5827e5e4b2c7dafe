#pragma once

#include <gtest/gtest.h>

#include <string>

namespace skarvion::test {

// Byte streams compared with a short report: the sizes and the first difference.
inline ::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure()
           << "got " << got.size() << " bytes, want " << want.size() << "; from byte " << at
           << " got " << ::testing::PrintToString(got.substr(at, 48)) << ", want "
           << ::testing::PrintToString(want.substr(at, 48));
}

}  // namespace skarvion::test
