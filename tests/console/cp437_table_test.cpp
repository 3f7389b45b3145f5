// Code page 437's table against the C library's own: every high byte shows as the character
// that iconv gives for it, and every one of those characters types back as its byte.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "console/cp437.h"

namespace {

// The character that iconv reads from the byte in CP437, or 0 where it reads none.
char32_t iconv_character(iconv_t to_utf32, unsigned char byte) {
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* in_at = in;
    char* out_at = reinterpret_cast<char*>(out);
    size_t in_left = 1;
    size_t out_left = sizeof out;
    if (iconv(to_utf32, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) return 0;
    if (out_left != 0) return 0;
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                 static_cast<uint32_t>(out[3]) << 24);
}

TEST(Cp437Table, EveryHighByteIsTheCharacterThatIconvReadsAndTypesBack) {
    iconv_t to_utf32 = iconv_open("UTF-32LE", "CP437");
    if (to_utf32 == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "the C library has no CP437 converter";
    int checked = 0;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        const char32_t expected = iconv_character(to_utf32, static_cast<unsigned char>(byte));
        ASSERT_NE(expected, 0u) << "iconv reads nothing";
        EXPECT_EQ(static_cast<uint32_t>(CP437[byte]), static_cast<uint32_t>(expected));
        EXPECT_EQ(cp437_from_unicode(expected), byte);
        ++checked;
    }
    iconv_close(to_utf32);
    EXPECT_EQ(checked, 128);
}

}  // namespace
