// Bounded random input for the JSON parser and printer: whatever the text,
// parsing and printing never crash or overrun, and what is printed parses
// again to the same text.
#include "json/CJsonObject.h"
#include "json/cJSON.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// Copies the printed text and frees the original, so callers own nothing. A null print becomes an
// empty string, which the caller's checks then report.
std::string take(char *text)
{
    std::string s = text ? text : "";
    cJSON_free(text);
    return s;
}

// Checks one text; the copy has exactly the text's size so that a read past
// its terminator is caught under the address checker.
void checkText(const std::string &text)
{
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    memcpy(exact.get(), text.c_str(), text.size() + 1);
    cJSON *tree = cJSON_Parse(exact.get());
    // Refusing a text is a valid outcome; only the error position is checked. It may lie anywhere
    // from the first character to the terminator, but not outside the buffer.
    if (!tree) {
        const char *ep = cJSON_GetErrorPtr();
        ASSERT_NE(ep, nullptr);
        ASSERT_GE(ep, exact.get());
        ASSERT_LE(ep, exact.get() + text.size());
        return;
    }
    // Both prints are made and the tree is freed before the next assertion, because a failed
    // ASSERT leaves the function at once.
    const std::string once = take(cJSON_PrintUnformatted(tree));
    const std::string pretty = take(cJSON_Print(tree));
    cJSON_Delete(tree);
    ASSERT_FALSE(once.empty()) << text;

    // The first print is the reference, not the input, whose spacing or number format may differ.
    // A second parse and print must reproduce it exactly.
    cJSON *again = cJSON_Parse(once.c_str());
    ASSERT_NE(again, nullptr) << "printed text does not parse: " << once;
    EXPECT_EQ(take(cJSON_PrintUnformatted(again)), once);
    cJSON_Delete(again);

    // The indented form must carry the same content, so parsing it and printing without layout has
    // to give the compact text again.
    cJSON *fromPretty = cJSON_Parse(pretty.c_str());
    ASSERT_NE(fromPretty, nullptr) << pretty;
    EXPECT_EQ(take(cJSON_PrintUnformatted(fromPretty)), once);
    cJSON_Delete(fromPretty);
}

} // namespace

TEST(JsonFuzz, RandomTextsParseAndPrintSafely)
{
    std::mt19937 rng(20240611);
    // The split escapes let chance build whole, lone and reversed surrogate pairs as well as
    // cut-off ones. The numbers cover 64-bit limits and 1e999, which no double can hold.
    const char *tokens[] = {"[",
                            "]",
                            "{",
                            "}",
                            ",",
                            ":",
                            "\"",
                            "\\",
                            "\\u",
                            "\\ud83d",
                            "\\ude00",
                            "\\u00",
                            "null",
                            "true",
                            "false",
                            "-",
                            "0",
                            "1",
                            "9",
                            ".",
                            "e",
                            "E",
                            "+",
                            "1e308",
                            "1e999",
                            "18446744073709551615",
                            "-9223372036854775808",
                            "\"k\"",
                            " ",
                            "\n",
                            "x",
                            "/"};
    const size_t tokenCount = sizeof tokens / sizeof tokens[0];
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int len = int(rng() % 48);
        for (int k = 0; k < len; ++k) {
            // One piece in five is a raw byte from 1 to 255; zero is left out because it would end
            // the C string early.
            if (rng() % 5 == 0)
                text += char(1 + rng() % 255);
            else
                text += tokens[rng() % tokenCount];
        }
        checkText(text);
        // An ASSERT inside checkText returns only from that function, so the loop has to look for
        // the failure and stop itself.
        if (HasFatalFailure())
            return;
    }
}

TEST(JsonFuzz, MutatedMessagesParseAndPrintSafely)
{
    const std::string seed = "[2,\"19223201\",\"BootNotification\",{\"chargePointVendor\":\"V\\u00e9\",\"n\":-12,"
                             "\"d\":3.25,\"list\":[1,2,{\"a\":null,\"b\":[true,false]}],\"s\":\"\\ud83d\\ude00\\n\"}]";
    std::mt19937 rng(777);
    ocpp::CJsonObject doc;
    for (int i = 0; i < 20000; ++i) {
        std::string text = seed;
        const int edits = 1 + int(rng() % 4);
        // Erasing can use up the whole text, and the position below is a remainder by its size, so
        // the loop ends before dividing by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0:
                text[at] = char(1 + rng() % 255);
                break;
            case 1:
                // Asks for one to eight characters; near the end, erase simply stops at the last
                // one.
                text.erase(at, 1 + rng() % 8);
                break;
            default:
                text.insert(at, 1, "[]{}\",:\\-.e0u"[rng() % 14]);
                break;
            }
        }
        checkText(text);
        if (HasFatalFailure())
            return;
        // the document class on the same text: reads and copies stay safe
        if (doc.parse(text)) {
            ocpp::CJsonObject copy(doc);
            std::string s;
            int n = 0;
            // In the seed, index 1 is the id string and index 3 the object with "n" and "list".
            // Edits may have removed them, so the results are ignored and only the copy's text is
            // compared.
            copy.get(1, s);
            copy[3u].get("n", n);
            (void)copy[3u]["list"].toString();
            EXPECT_EQ(copy.toString(), doc.toString());
        }
    }
}
