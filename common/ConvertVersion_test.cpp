/*
 * Checks that ConvertVersion writes each of the four bytes of a version in plain decimal, exactly
 * as "%u.%u.%u.%u" prints them, and reads the same text back to the same number.
 */
#include "common/ConvertVersion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace Quor::Common {
namespace {

// Every byte value in every position is written as "%u" would write it, and reads back.
TEST(ConvertVersion, WritesEachPartInDecimalAndReadsItBack) {
    EXPECT_EQ("0.0.0.0", ConvertVersion::ToString(0));
    EXPECT_EQ("1.0.0.1", ConvertVersion::ToString(0x01000001));
    EXPECT_EQ("255.255.255.255", ConvertVersion::ToString(0xFFFFFFFF));
    // Over the loop, the top two bytes each take every value from 0 to 255.
    for (unsigned part = 0; part < 256; ++part) {
        const DWORD version = part << 24 | (255 - part) << 16 | (part * 7 % 256) << 8 | (part ^ 0x5A);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%u.%u.%u.%u", version >> 24, (version >> 16) & 255,
                      (version >> 8) & 255, version & 255);
        const std::string text = ConvertVersion::ToString(version);
        EXPECT_EQ(expected, text);
        DWORD back = 0;
        EXPECT_EQ(S_OK, ConvertVersion::ToNumber(text, back));
        EXPECT_EQ(version, back);
    }
}

}  // namespace
}  // namespace Quor::Common
