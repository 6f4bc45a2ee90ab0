// The JSON tree's parse and print rules: number typing, escapes, error
// positions, formatted layout, hostile input and allocation failures.
#include "json/cJSON.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

struct TreeDeleter {
    void operator()(cJSON *c) const { cJSON_Delete(c); }
};
using Tree = std::unique_ptr<cJSON, TreeDeleter>;

std::string take(char *text)
{
    std::string s = text ? text : "<null>";
    cJSON_free(text);
    return s;
}

std::string compact(const cJSON *c) { return take(cJSON_PrintUnformatted(c)); }
std::string formatted(const cJSON *c) { return take(cJSON_Print(c)); }

struct RoundTrip {
    const char *input;
    int type;
    int sign; // 0: not checked
    const char *printed;
};

const RoundTrip kRoundTrips[] = {
    // numbers: Int versus Double and the sign mark
    {"0123", cJSON_Int, 1, "123"},
    {"00", cJSON_Int, 1, "0"},
    {"-", cJSON_Int, -1, "0"},
    {"-0", cJSON_Int, -1, "0"},
    {"-0.0", cJSON_Double, -1, "-0.000000"},
    {"1e5", cJSON_Double, 1, "100000.000000"},
    {"1E+0", cJSON_Int, 1, "1"},
    {"2E-0", cJSON_Int, 1, "2"},
    {"1e", cJSON_Int, 1, "1"},
    {"1.", cJSON_Int, 1, "1"},
    {"1.50", cJSON_Double, 1, "1.500000"},
    {"12.5", cJSON_Double, 1, "12.500000"},
    {"1.0", cJSON_Double, 1, "1.000000"},
    {"-2.5e-3", cJSON_Double, -1, "-0.002500"},
    {"0.0000001", cJSON_Double, 1, "0.000000"},
    {"0.7654321", cJSON_Double, 1, "0.765432"},
    {"10000000000.0", cJSON_Double, 1, "10000000000.000000"},
    {"10000000000", cJSON_Int, 1, "10000000000"},
    {"4294967295", cJSON_Int, 1, "4294967295"},
    {"4294967296", cJSON_Int, 1, "4294967296"},
    {"-2147483648", cJSON_Int, -1, "-2147483648"},
    {"-2147483649", cJSON_Int, -1, "-2147483649"},
    {"18446744073709551615", cJSON_Int, 1, "18446744073709551615"},
    {"-9223372036854775808", cJSON_Int, -1, "-9223372036854775808"},
    {"1e999", cJSON_Double, 1, "null"},
    {"-1e999", cJSON_Double, -1, "null"},
    {"1e-999", cJSON_Double, 1, "0.000000"},
    // words are matched as prefixes; text after the first value is not read
    {"nullx", cJSON_NULL, 0, "null"},
    {"true", cJSON_True, 0, "true"},
    {"false", cJSON_False, 0, "false"},
    {"{}x", cJSON_Object, 0, "{}"},
    {" \r\n\t{ \"a\" : 1 }", cJSON_Object, 0, "{\"a\":1}"},
    {"[ ]", cJSON_Array, 0, "[]"},
    {"[1, 2.5 ,\"x\",true,false,null,[],{}]", cJSON_Array, 0, "[1,2.500000,\"x\",true,false,null,[],{}]"},
    {"{\"a\":1,\"A\":2,\"a\":3}", cJSON_Object, 0, "{\"a\":1,\"A\":2,\"a\":3}"},
    // escapes
    {"\"\\u00e9\"", cJSON_String, 0, "\"\xC3\xA9\""},
    {"\"\\u20AC\"", cJSON_String, 0, "\"\xE2\x82\xAC\""},
    {"\"\\ud83d\\ude00\"", cJSON_String, 0, "\"\xF0\x9F\x98\x80\""},
    {"\"a\\ude00b\"", cJSON_String, 0, "\"ab\""},
    {"\"a\\u0000b\"", cJSON_String, 0, "\"ab\""},
    {"\"a\\ud83db\"", cJSON_String, 0, "\"ab\""},
    {"\"a\\ud83d\\u0041b\"", cJSON_String, 0, "\"ab\""},
    {"\"\\b\\f\\n\\r\\t\"", cJSON_String, 0, "\"\\b\\f\\n\\r\\t\""},
    {"\"\\u0001\\u001F\\u007f\"", cJSON_String, 0, "\"\\u0001\\u001f\x7f\""},
    {"\"a\\/b\"", cJSON_String, 0, "\"a/b\""},
    {"\"q\\\"\\\\\"", cJSON_String, 0, "\"q\\\"\\\\\""},
    {"\"\\x\"", cJSON_String, 0, "\"x\""},
    {"\"\xFF\xC3\xA9\"", cJSON_String, 0, "\"\xFF\xC3\xA9\""},
    {"\"unterminated", cJSON_String, 0, "\"unterminated\""},
    {"\"ab\\", cJSON_String, 0, "\"ab\""},
};

} // namespace

TEST(JsonTree, ParsePrintRoundTripTable)
{
    for (const RoundTrip &c : kRoundTrips) {
        SCOPED_TRACE(c.input);
        Tree t(cJSON_Parse(c.input));
        ASSERT_TRUE(t) << "error at " << (cJSON_GetErrorPtr() - c.input);
        EXPECT_EQ(t->type, c.type);
        if (c.sign != 0) {
            EXPECT_EQ(t->sign, c.sign);
        }
        EXPECT_EQ(compact(t.get()), c.printed);
    }
}

TEST(JsonTree, NumberFieldsHoldBothForms)
{
    Tree big(cJSON_Parse("18446744073709551615"));
    EXPECT_EQ(big->intValue, UINT64_MAX);
    Tree minus(cJSON_Parse("-5"));
    EXPECT_EQ(minus->intValue, uint64_t(0) - 5);
    EXPECT_EQ(minus->doubleValue, -5.0);
    Tree dbl(cJSON_Parse("2.75"));
    EXPECT_EQ(dbl->doubleValue, 2.75);
    EXPECT_EQ(dbl->intValue, 2u);
    Tree neg(cJSON_Parse("-2.75"));
    EXPECT_EQ(neg->intValue, 0u);
    Tree t(cJSON_Parse("true"));
    EXPECT_EQ(t->intValue, 1u);
}

TEST(JsonTree, CreatedIntsPrintByTheirSignMark)
{
    const struct {
        uint64_t value;
        int sign;
        const char *printed;
    } cases[] = {
        {4294967295u, 1, "4294967295"},
        {4294967296u, 1, "4294967296"},
        {UINT64_MAX, 1, "18446744073709551615"},
        {UINT64_MAX, -1, "-1"},
        {uint64_t(1) << 63, -1, "-9223372036854775808"},
        {uint64_t(1) << 63, 1, "9223372036854775808"},
    };
    for (const auto &c : cases) {
        Tree t(cJSON_CreateInt(c.value, c.sign));
        EXPECT_EQ(compact(t.get()), c.printed);
    }
}

TEST(JsonTree, HugeDoublesPrintInFullWithoutOverrun)
{
    Tree t(cJSON_CreateDouble(1e60, -1));
    EXPECT_EQ(compact(t.get()), "999999999999999949387135297074018866963645011013410073083904.000000");

    Tree p(cJSON_Parse("[1e300,-1.7976931348623157e308]"));
    ASSERT_TRUE(p);
    const std::string text = compact(p.get());
    EXPECT_EQ(text.rfind("[1000000000000000052504760255204420248704468581108159", 0), 0u);
    EXPECT_EQ(text.size(), 1 + (301 + 7) + 1 + (1 + 309 + 7) + 1);
    EXPECT_EQ(cJSON_GetArrayItem(p.get(), 1)->doubleValue, -1.7976931348623157e308);
}

TEST(JsonTree, ErrorPositions)
{
    const struct {
        const char *input;
        long offset;
    } cases[] = {
        {"[1 2]", 3},
        {"[1,]", 3},
        {"{\"a\" 1}", 5},
        {"", 0},
        {"   ", 3},
        {"x", 0},
        {"{1:2}", 1},
        {"{\"a\":1,}", 7},
        {"[1,{\"a\":[x]}]", 9},
        // short \u escapes: at the escape's backslash
        {"\"\\u12\"", 1},
        {"\"\\u12", 1},
        {"\"\\u", 1},
        {"\"ab\\ud83d\\u12\"", 9},
        // integers beyond 64 bits
        {"18446744073709551616", 0},
        {"[-9223372036854775809]", 1},
        {"99999999999999999999999", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(cJSON_Parse(c.input), nullptr);
        ASSERT_NE(cJSON_GetErrorPtr(), nullptr);
        EXPECT_EQ(cJSON_GetErrorPtr() - c.input, c.offset);
    }
    // a successful parse clears the position
    Tree ok(cJSON_Parse("1"));
    EXPECT_EQ(cJSON_GetErrorPtr(), nullptr);
}

TEST(JsonTree, ErrorPositionBelongsToItsThread)
{
    const char *mine = "[1 2]";
    EXPECT_EQ(cJSON_Parse(mine), nullptr);
    std::thread other([] {
        static const char theirs[] = "{x}";
        EXPECT_EQ(cJSON_Parse(theirs), nullptr);
        EXPECT_EQ(cJSON_GetErrorPtr(), theirs + 1);
    });
    other.join();
    EXPECT_EQ(cJSON_GetErrorPtr(), mine + 3);
}

TEST(JsonTree, FormattedAndCompactLayout)
{
    Tree t(cJSON_Parse("{\"a\":[1,2],\"b\":{}}"));
    ASSERT_TRUE(t);
    EXPECT_EQ(formatted(t.get()), "{\n\t\"a\":\t[1, 2],\n\t\"b\":\t{\n\t}\n}");
    EXPECT_EQ(compact(t.get()), "{\"a\":[1,2],\"b\":{}}");

    // objects inside arrays take the depth of their container + 1
    Tree nested(cJSON_Parse("[{\"k\":1,\"o\":{\"z\":null}}]"));
    EXPECT_EQ(formatted(nested.get()), "[{\n\t\t\"k\":\t1,\n\t\t\"o\":\t{\n\t\t\t\"z\":\tnull\n\t\t}\n\t}]");
    Tree empty(cJSON_CreateObject());
    EXPECT_EQ(formatted(empty.get()), "{\n}");

    Tree built(cJSON_CreateObject());
    cJSON_AddItemToObject(built.get(), "x", cJSON_CreateInt(1, -1));
    cJSON_AddItemToObject(built.get(), "y", cJSON_CreateString("z"));
    EXPECT_EQ(compact(built.get()), "{\"x\":1,\"y\":\"z\"}");
}

TEST(JsonTree, MemberLookupIgnoresLetterCase)
{
    Tree t(cJSON_Parse("{\"A\":1,\"a\":2,\"Name\":\"n\"}"));
    EXPECT_EQ(cJSON_GetObjectItem(t.get(), "a")->intValue, 1u);
    EXPECT_EQ(cJSON_GetObjectItem(t.get(), "NAME")->text, std::string("n"));
    EXPECT_EQ(cJSON_GetObjectItem(t.get(), "nam"), nullptr);
    // letter case is folded for ASCII only
    Tree u(cJSON_Parse("{\"\xC3\xA9\":1}"));
    EXPECT_EQ(cJSON_GetObjectItem(u.get(), "\xC3\x89"), nullptr);
}

TEST(JsonTree, ListEditing)
{
    Tree a(cJSON_Parse("[0,1,2,3]"));
    EXPECT_EQ(cJSON_GetArraySize(a.get()), 4);
    EXPECT_EQ(cJSON_GetArrayItem(a.get(), -3)->intValue, 0u);
    EXPECT_EQ(cJSON_GetArrayItem(a.get(), 4), nullptr);

    Tree two(cJSON_DetachItemFromArray(a.get(), 2));
    EXPECT_EQ(two->next, nullptr);
    EXPECT_EQ(two->prev, nullptr);
    EXPECT_EQ(compact(a.get()), "[0,1,3]");
    EXPECT_EQ(cJSON_DetachItemFromArray(a.get(), 9), nullptr);

    cJSON_DeleteItemFromArray(a.get(), 0);
    cJSON_AddItemToArrayHead(a.get(), cJSON_CreateString("h"));
    cJSON_AddItemToArray(a.get(), nullptr);
    EXPECT_EQ(compact(a.get()), "[\"h\",1,3]");

    EXPECT_EQ(cJSON_ReplaceItemInArray(a.get(), 0, cJSON_CreateNull()), 1);
    EXPECT_EQ(cJSON_ReplaceItemInArray(a.get(), 2, cJSON_CreateBool(1)), 1);
    Tree spare(cJSON_CreateNull());
    EXPECT_EQ(cJSON_ReplaceItemInArray(a.get(), 7, spare.get()), 0);
    EXPECT_EQ(compact(a.get()), "[null,1,true]");

    Tree o(cJSON_Parse("{\"a\":1,\"b\":2,\"c\":3}"));
    cJSON_DeleteItemFromObject(o.get(), "B");
    EXPECT_EQ(cJSON_ReplaceItemInObject(o.get(), "C", cJSON_CreateString("x")), 1);
    Tree spare2(cJSON_CreateNull());
    EXPECT_EQ(cJSON_ReplaceItemInObject(o.get(), "zz", spare2.get()), 0);
    EXPECT_EQ(compact(o.get()), "{\"a\":1,\"C\":\"x\"}");
    Tree a1(cJSON_DetachItemFromObject(o.get(), "A"));
    EXPECT_EQ(compact(o.get()), "{\"C\":\"x\"}");

    // a reference shares its target's children and frees only itself
    Tree target(cJSON_Parse("[\"shared\",[1]]"));
    Tree holder(cJSON_CreateObject());
    cJSON_AddItemReferenceToObject(holder.get(), "r", target.get());
    cJSON_AddItemReferenceToArray(cJSON_GetArrayItem(target.get(), 1), cJSON_GetArrayItem(target.get(), 0));
    EXPECT_EQ(compact(holder.get()), "{\"r\":[\"shared\",[1,\"shared\"]]}");
    holder.reset();
    EXPECT_EQ(compact(target.get()), "[\"shared\",[1,\"shared\"]]");

    const char *words[] = {"a", "b"};
    const int ints[] = {-1, 2};
    const double dbls[] = {0.5};
    Tree sa(cJSON_CreateStringArray(words, 2));
    Tree ia(cJSON_CreateIntArray(ints, 2));
    Tree da(cJSON_CreateDoubleArray(dbls, 1));
    EXPECT_EQ(compact(sa.get()) + compact(ia.get()) + compact(da.get()), "[\"a\",\"b\"][-1,2][0.500000]");
}

TEST(JsonTree, HostileInputNeverCrashes)
{
    // Nesting is limited: exactly the limit parses, one more level fails at
    // its opening bracket.
    const std::string ok = std::string(cJSON_MaxDepth, '[') + std::string(cJSON_MaxDepth, ']');
    Tree deepOk(cJSON_Parse(ok.c_str()));
    ASSERT_TRUE(deepOk);
    EXPECT_EQ(compact(deepOk.get()), ok);

    const std::string tooDeep = std::string(cJSON_MaxDepth + 1, '[') + std::string(cJSON_MaxDepth + 1, ']');
    EXPECT_EQ(cJSON_Parse(tooDeep.c_str()), nullptr);
    EXPECT_EQ(cJSON_GetErrorPtr() - tooDeep.c_str(), cJSON_MaxDepth);

    const std::string brackets(100000, '[');
    EXPECT_EQ(cJSON_Parse(brackets.c_str()), nullptr);
    EXPECT_EQ(cJSON_GetErrorPtr() - brackets.c_str(), cJSON_MaxDepth);
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    EXPECT_EQ(cJSON_Parse(objects.c_str()), nullptr);

    const char *texts[] = {"\"\\",
                           "\"\\u",
                           "\"\\u0",
                           "\"\\ud83d",
                           "\"\\ud83d\\",
                           "\"\\ud83d\\u",
                           "\"\\ud83d\\ude0",
                           "[\"\\",
                           "{\"\\",
                           "{\"a",
                           "{\"a\":",
                           "[",
                           "[1,",
                           "-",
                           "1e",
                           "1e+",
                           "1.e5",
                           "1e99999999999999999999999",
                           "1e-99999999999999999999999",
                           "tru",
                           "nul"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        // copied to a heap block of its exact size so that any read past the
        // terminator is caught by the address checker
        const size_t n = strlen(text) + 1;
        std::unique_ptr<char[]> exact(new char[n]);
        memcpy(exact.get(), text, n);
        Tree t(cJSON_Parse(exact.get()));
        if (t) {
            EXPECT_NE(compact(t.get()), "<null>");
            EXPECT_NE(formatted(t.get()), "<null>");
        }
    }

    const std::string manyDigits = "1" + std::string(5000, '0') + ".5";
    Tree inf(cJSON_Parse(manyDigits.c_str()));
    ASSERT_TRUE(inf);
    EXPECT_EQ(compact(inf.get()), "null");
    const std::string tiny = "0." + std::string(5000, '0') + "1";
    Tree zero(cJSON_Parse(tiny.c_str()));
    EXPECT_EQ(compact(zero.get()), "0.000000");
    const std::string longInt(5000, '9');
    EXPECT_EQ(cJSON_Parse(longInt.c_str()), nullptr);
}

namespace {

// Memory hooks that count live blocks and fail the n-th allocation.
long g_live = 0;
long g_allocs = 0;
long g_failAt = -1;

void *countingMalloc(size_t n)
{
    if (g_allocs++ == g_failAt)
        return nullptr;
    ++g_live;
    return malloc(n);
}

void countingFree(void *p)
{
    if (p)
        --g_live;
    free(p);
}

} // namespace

TEST(JsonTree, LackOfMemoryFreesEverythingBuilt)
{
    cJSON_Hooks hooks{countingMalloc, countingFree};
    cJSON_InitHooks(&hooks);
    const char *text = "{\"a\":[1,2.5,\"x\\u00e9\",{\"b\":null}],\"c\":true,\"d\":\"long text\"}";
    int parseFailures = 0;
    int printFailures = 0;
    for (long fail = 0; fail < 200; ++fail) {
        g_allocs = 0;
        g_failAt = fail;
        cJSON *t = cJSON_Parse(text);
        if (!t) {
            ++parseFailures;
        } else {
            char *p = cJSON_Print(t);
            char *q = cJSON_PrintUnformatted(t);
            if (!p || !q)
                ++printFailures;
            cJSON_free(p);
            cJSON_free(q);
            cJSON_Delete(t);
        }
        EXPECT_EQ(g_live, 0) << "failing allocation " << fail;
    }
    cJSON_InitHooks(nullptr);
    EXPECT_GT(parseFailures, 10);
    EXPECT_GT(printFailures, 0);
}

// A received message is read once: whatever a second reader (the schema
// check, a handler) could read otherwise is refused whole.
TEST(JsonTree, ReceivedTextHasOneReadingOnly)
{
    std::string manyMembers = "{";
    for (int i = 0; i < 40; ++i)
        manyMembers += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string manyDistinct = manyMembers.substr(0, manyMembers.size() - 1) + "}";
    const std::string manyRepeated = manyMembers + "\"M7\":1}";
    const std::string deepest = std::string(cJSON_MaxDepth, '[') + std::string(cJSON_MaxDepth, ']');
    const std::string tooDeep = "{\"a\":" + std::string(cJSON_MaxDepth, '[') + std::string(cJSON_MaxDepth, ']') + "}";

    struct Case {
        std::string text;
        cJSON_Refusal refusal;
    };
    const Case cases[] = {
        {R"({"connectorId":4294967298,"connectorId":1})", cJSON_Refusal::RepeatedName},
        {R"({"evse":{"id":-1,"id":1}})", cJSON_Refusal::RepeatedName},
        {R"({"type":"Bogus","TYPE":"Operative"})", cJSON_Refusal::RepeatedName},
        {R"({"ty\u0070e":"Bogus","type":"Operative"})", cJSON_Refusal::RepeatedName},
        {manyRepeated, cJSON_Refusal::RepeatedName},
        {manyDistinct, cJSON_Refusal::None},
        {R"([{"id":1},{"id":2}])", cJSON_Refusal::None},
        {R"([2,"1","Reset",{}]{"password":"x"})", cJSON_Refusal::TrailingText},
        {R"([2,"1","A",{}][2,"2","A",{}])", cJSON_Refusal::TrailingText},
        {"[1] x", cJSON_Refusal::TrailingText},
        {" [1] \r\n", cJSON_Refusal::None},
        {"1e-400", cJSON_Refusal::Number},
        {"[-1e-400]", cJSON_Refusal::Number},
        {"1e400", cJSON_Refusal::Number},
        {"123456789012345678901234567890", cJSON_Refusal::Number},
        {"-9223372036854775809", cJSON_Refusal::Number},
        {"0e-400", cJSON_Refusal::None},
        {"1e-300", cJSON_Refusal::None},
        {"-9223372036854775808", cJSON_Refusal::None},
        {deepest, cJSON_Refusal::None},
        {tooDeep, cJSON_Refusal::Depth},
        {"[-]", cJSON_Refusal::Syntax},
        {"[1e]", cJSON_Refusal::Syntax},
        {"[1e+]", cJSON_Refusal::Syntax},
        {R"({"a":})", cJSON_Refusal::Syntax},
        {"", cJSON_Refusal::Syntax},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        cJSON_Refusal refusal = cJSON_Refusal::Syntax;
        Tree t(cJSON_ParseReceived(c.text.c_str(), &refusal));
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(t != nullptr, c.refusal == cJSON_Refusal::None);
    }
    EXPECT_EQ(cJSON_ParseReceived(nullptr, nullptr), nullptr);
    // a refusal does not stay with the thread's next plain reading
    Tree plain(cJSON_Parse("[-]"));
    EXPECT_TRUE(plain);
}

TEST(JsonTree, ParseWithEndGivesTheTextAfterTheValue)
{
    const char *text = R"([2,"1"]  {"password":"x"})";
    const char *end = nullptr;
    Tree first(cJSON_ParseWithEnd(text, &end));
    ASSERT_TRUE(first);
    EXPECT_STREQ(end, R"({"password":"x"})");
    Tree none(cJSON_ParseWithEnd("[", &end));
    EXPECT_FALSE(none);
}
