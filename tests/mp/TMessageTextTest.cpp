#include "mp/TMessageText.h"

#include <gtest/gtest.h>

#include <string>

using quorvel::TMessageText;

namespace {

TEST(TMessageText, EscapesWhatCouldBreakOrHideALine)
{
    // text, escaped
    const struct {
        std::string text;
        std::string escaped;
    } kCases[] = {
        {"runs/a b.mp", "runs/a b.mp"},
        {"miss\ning.mp", "miss\\x0aing.mp"},
        {std::string("a\0b\r\t\x1b[2J\x7f", 10), "a\\x00b\\x0d\\x09\\x1b[2J\\x7f"},
        {"say \"hi\" \\", "say \\x22hi\\x22 \\x5c"},
        // Well-formed UTF-8 stays: 2, 3 and 4 bytes.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xb8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xb8"},
        // Latin-1, a lone continuation byte, a cut sequence, overlong forms,
        // a surrogate, beyond U+10FFFF, a C1 control (U+009B, CSI).
        {"caf\xe9", "caf\\xe9"},
        {"\x80x", "\\x80x"},
        {"\xe2\x82", "\\xe2\\x82"},
        {"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},
        {"\xc2\xa0", "\xc2\xa0"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.escaped, TMessageText::Escape(c.text)) << c.escaped;
        EXPECT_EQ("\"" + c.escaped + "\"", TMessageText::Quote(c.text)) << c.escaped;
    }
}

TEST(TMessageText, QuoteShowsTheHeadOfALongText)
{
    EXPECT_EQ("\"abc\"...", TMessageText::Quote("abcdef", 3));
    EXPECT_EQ("\"abcdef\"", TMessageText::Quote("abcdef", 6));
    // A sequence cut by the limit shows as bytes.
    EXPECT_EQ("\"a\\xc3\"...", TMessageText::Quote("a\xc3\xa9", 2));
}

} // namespace
