// The JSON document: typed reads and writes, child documents that write
// through, caches, deep copies and the failure texts.
#include "json/CJsonObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using ocpp::CJsonObject;

TEST(JsonDocument, KeysIgnoreLetterCaseAndAddNeverReplaces)
{
    CJsonObject doc("{\"ID\":\"abc\",\"n\":1}");
    std::string id;
    EXPECT_TRUE(doc.get("id", id));
    EXPECT_EQ(id, "abc");

    // "Id" matches the stored "ID", so the add is refused and the old value stays. The same holds
    // for numbers and for empty containers, as the unchanged text below shows.
    EXPECT_FALSE(doc.add("Id", std::string("other")));
    EXPECT_EQ(doc.getErrMsg(), "key exists!");
    EXPECT_FALSE(doc.add("N", 5));
    EXPECT_FALSE(doc.addEmptySubArray("n"));
    EXPECT_EQ(doc.toString(), "{\"ID\":\"abc\",\"n\":1}");

    // a later success leaves the earlier failure text in place
    EXPECT_TRUE(doc.add("m", 2));
    EXPECT_EQ(doc.getErrMsg(), "key exists!");
}

TEST(JsonDocument, TypedReadsConvert)
{
    CJsonObject doc("{\"d\":3.99,\"nd\":-3.99,\"s\":\"5\",\"one\":1,\"t\":true,\"big\":1e300,"
                    "\"neg\":-7,\"umax\":18446744073709551615,\"half\":0.5,\"nul\":null}");
    int i = 42;
    // Fractions are cut toward zero, not rounded: 3.99 gives 3 and -3.99 gives -3.
    EXPECT_TRUE(doc.get("d", i));
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(doc.get("nd", i));
    EXPECT_EQ(i, -3);

    // failures leave the value untouched
    i = 42;
    // Only a JSON number feeds an integer: the string "5", true, null and a missing key are all
    // refused.
    EXPECT_FALSE(doc.get("s", i));
    EXPECT_FALSE(doc.get("t", i));
    EXPECT_FALSE(doc.get("nul", i));
    EXPECT_FALSE(doc.get("missing", i));
    EXPECT_EQ(i, 42);
    bool b = false;
    // No conversion between numbers and booleans in this direction either: 1 is not accepted as
    // true.
    EXPECT_FALSE(doc.get("one", b));
    EXPECT_TRUE(doc.get("T", b));
    EXPECT_TRUE(b);
    std::string s = "keep";
    EXPECT_FALSE(doc.get("one", s));
    EXPECT_EQ(s, "keep");
    unsigned long long ull = 0;
    EXPECT_TRUE(doc.get("umax", ull));
    EXPECT_EQ(ull, UINT64_MAX);

    // a signed Int read as float or double keeps its sign
    double d = 0;
    EXPECT_TRUE(doc.get("neg", d));
    EXPECT_EQ(d, -7.0);
    EXPECT_TRUE(doc.get("umax", d));
    // A double cannot hold 18446744073709551615 exactly; both sides round to 2^64, so the
    // comparison is exact.
    EXPECT_EQ(d, 18446744073709551615.0);
    float f = 0;
    EXPECT_TRUE(doc.get("neg", f));
    EXPECT_EQ(f, -7.0f);
    EXPECT_TRUE(doc.get("half", f));
    EXPECT_EQ(f, 0.5f);
    // Unlike an integer read, a float read accepts a number beyond its range and yields infinity.
    EXPECT_TRUE(doc.get("big", f));
    EXPECT_EQ(f, std::numeric_limits<float>::infinity());

    // by index, and reads on the wrong kind of document
    CJsonObject arr("[\"x\",7,-2.5]");
    EXPECT_TRUE(arr.get(0, s));
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(arr.get(2, i));
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(arr.get(-5, s)); // an index below 0 reads the first element
    // Three elements end at index 2, so index 3 fails, although an index below 0 is accepted
    // above.
    EXPECT_FALSE(arr.get(3, i));
    // A key needs an object and an index needs an array; the wrong kind of access fails without
    // touching the value.
    EXPECT_FALSE(arr.get("x", s));
    EXPECT_FALSE(doc.get(0, s));
    EXPECT_FALSE(CJsonObject().get("x", s));
    EXPECT_TRUE(doc.isNull("NUL"));
    EXPECT_FALSE(doc.isNull("one"));
}

// An integer read takes a number only when it fits the type: never the low
// bits of a wider one, never the type's limit for one beyond it.
TEST(JsonDocument, IntegerReadsRefuseNumbersOutsideTheirType)
{
    struct Case {
        const char *number;
        bool fitsInt, fitsUint, fitsLongLong, fitsULongLong;
        long long value; // as read where it fits (the unsigned 64-bit cases aside)
    };
    // The fraction is cut before the range is judged: -0.5 becomes 0 and fits the unsigned types,
    // while -2.5 becomes -2 and does not. 4294967298 is 2^32 + 2, so a read that kept only the low
    // 32 bits would show up as 2.
    const Case cases[] = {
        {"0", true, true, true, true, 0},
        {"-1", true, false, true, false, -1},
        {"2147483647", true, true, true, true, 2147483647LL},
        {"2147483648", false, true, true, true, 2147483648LL},
        {"-2147483648", true, false, true, false, -2147483648LL},
        {"-2147483649", false, false, true, false, -2147483649LL},
        {"4294967295", false, true, true, true, 4294967295LL},
        {"4294967296", false, false, true, true, 4294967296LL},
        {"4294967298", false, false, true, true, 4294967298LL},
        {"9223372036854775807", false, false, true, true, 9223372036854775807LL},
        {"9223372036854775808", false, false, false, true, 0},
        {"-9223372036854775808", false, false, true, false, std::numeric_limits<long long>::min()},
        {"2.9", true, true, true, true, 2},
        {"-0.5", true, true, true, true, 0},
        {"-2.5", true, false, true, false, -2},
        {"4294967298.0", false, false, true, true, 4294967298LL},
        {"1e300", false, false, false, false, 0},
        {"-1e300", false, false, false, false, 0},
        {"1e999", false, false, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        // Each number is placed both under a key and in an array, so that access by key and by
        // index are held to the same limits.
        const CJsonObject doc(std::string("{\"n\":") + c.number + "}");
        const CJsonObject arr(std::string("[") + c.number + "]");
        int i = 42;
        unsigned int u = 42;
        long long ll = 42;
        unsigned long long ull = 42;
        EXPECT_EQ(doc.get("n", i), c.fitsInt);
        EXPECT_EQ(i, c.fitsInt ? int(c.value) : 42);
        // Back to the marker value, since the keyed read may have stored its number; a refused
        // indexed read must leave 42.
        i = 42;
        EXPECT_EQ(arr.get(0, i), c.fitsInt);
        EXPECT_EQ(i, c.fitsInt ? int(c.value) : 42);
        EXPECT_EQ(doc.get("n", u), c.fitsUint);
        EXPECT_EQ(u, c.fitsUint ? static_cast<unsigned int>(c.value) : 42u);
        EXPECT_EQ(doc.get("n", ll), c.fitsLongLong);
        EXPECT_EQ(ll, c.fitsLongLong ? c.value : 42);
        EXPECT_EQ(doc.get("n", ull), c.fitsULongLong);
        // Only the refusal is checked for its value here, because the table's signed field cannot
        // hold 9223372036854775808. The reads after the loop check the values at the top of the
        // range.
        if (!c.fitsULongLong) {
            EXPECT_EQ(ull, 42u);
        }
    }
    // the top of the unsigned 64-bit range
    unsigned long long ull = 0;
    EXPECT_TRUE(CJsonObject("{\"n\":18446744073709551615}").get("n", ull));
    EXPECT_EQ(ull, UINT64_MAX);
    EXPECT_TRUE(CJsonObject("{\"n\":9223372036854775808}").get("n", ull));
    EXPECT_EQ(ull, 9223372036854775808ULL);
}

TEST(JsonDocument, KeyedWritesMakeTheirNodes)
{
    CJsonObject doc;
    // The first keyed add turns the empty document into an object; an empty document given a
    // keyless add becomes an array instead.
    EXPECT_TRUE(doc.add("a", -1));
    EXPECT_TRUE(doc.add("b", 4294967295u));
    EXPECT_TRUE(doc.add("c", std::numeric_limits<long long>::min()));
    EXPECT_TRUE(doc.add("d", std::numeric_limits<unsigned long long>::max()));
    EXPECT_TRUE(doc.add("e", true, true));
    EXPECT_TRUE(doc.add("f", 0.25f));
    EXPECT_TRUE(doc.add("g", -1.5));
    EXPECT_TRUE(doc.add("h", std::string("t\"x")));
    EXPECT_TRUE(doc.addNull("i"));
    EXPECT_TRUE(doc.addEmptySubArray("j"));
    EXPECT_TRUE(doc.addEmptySubObject("k"));
    EXPECT_TRUE(doc.add("l", CJsonObject("{\"z\":[1]}")));
    // Members keep the order in which they were added. Integers print in full up to both 64-bit
    // limits, while fractions print with six decimals, so 0.25 becomes 0.250000.
    EXPECT_EQ(doc.toString(),
              "{\"a\":-1,\"b\":4294967295,\"c\":-9223372036854775808,\"d\":18446744073709551615,\"e\":true,"
              "\"f\":0.250000,\"g\":-1.500000,\"h\":\"t\\\"x\",\"i\":null,\"j\":[],\"k\":{},\"l\":{\"z\":[1]}}");

    // An empty document has no value to add, so the call fails. The message text is compared
    // letter by letter, spelling included.
    EXPECT_FALSE(doc.add("m", CJsonObject()));
    EXPECT_EQ(doc.getErrMsg(), "prase json string error at ");

    CJsonObject arr("[1]");
    EXPECT_FALSE(arr.add("k", 1));
    EXPECT_EQ(arr.getErrMsg(), "not a json object! json array?");
    CJsonObject str("\"text\"");
    // A lone string is no object either and gets the same message as an array.
    EXPECT_FALSE(str.add("k", 1));
    EXPECT_EQ(str.getErrMsg(), "not a json object! json array?");
    EXPECT_FALSE(doc.add(1));
    EXPECT_EQ(doc.getErrMsg(), "not a json array! json object?");
}

TEST(JsonDocument, ArrayWrites)
{
    CJsonObject arr;
    EXPECT_TRUE(arr.add(std::string("b")));
    EXPECT_TRUE(arr.add(2));
    EXPECT_TRUE(arr.add(true, true));
    EXPECT_TRUE(arr.addNull());
    // Each insertion at the head goes before the earlier ones, so the object added last ends up
    // ahead of "a".
    EXPECT_TRUE(arr.addAsFirst(std::string("a")));
    EXPECT_TRUE(arr.addAsFirst(CJsonObject("{\"h\":1}")));
    EXPECT_TRUE(arr.isArray());
    EXPECT_EQ(arr.getArraySize(), 6);
    EXPECT_EQ(arr.toString(), "[{\"h\":1},\"a\",\"b\",2,true,null]");
    // Text that fails to parse leaves an empty document, which is refused and does not change the
    // array's size.
    EXPECT_FALSE(arr.add(CJsonObject("not json")));
    EXPECT_EQ(arr.getErrMsg(), "prase json string error at ");
    EXPECT_EQ(arr.getArraySize(), 6);
}

TEST(JsonDocument, DeepCopiesRoundDoublesToSixDecimals)
{
    CJsonObject doc;
    doc.add("x", 0.7654321);
    doc.add("y", 0.0000001);
    doc.add("z", -0.0000004);
    doc.add("i", std::numeric_limits<unsigned long long>::max());
    CJsonObject copy(doc);
    double v = 1;
    EXPECT_TRUE(copy.get("x", v));
    // 0.7654321 comes back from the copy as 0.765432, and 0.0000001 as 0. Integers are not
    // affected, as the 64-bit maximum below shows.
    EXPECT_EQ(v, 0.765432);
    EXPECT_TRUE(copy.get("y", v));
    EXPECT_EQ(v, 0.0);
    unsigned long long u = 0;
    EXPECT_TRUE(copy.get("i", u));
    EXPECT_EQ(u, UINT64_MAX);

    CJsonObject assigned;
    assigned.add("old", 1);
    // Assignment replaces the content instead of merging: "old" is gone, or the texts would
    // differ.
    assigned = doc;
    EXPECT_EQ(assigned.toString(), copy.toString());
    EXPECT_TRUE(assigned == copy);

    // get into a document parses the member's formatted text; old content goes
    CJsonObject target("[9]");
    CJsonObject msg("{\"p\":{\"v\":0.1234567,\"a\":[1,2]}}");
    // The target held an array and now holds an object, with 0.1234567 rounded to 0.123457.
    EXPECT_TRUE(msg.get("P", target));
    EXPECT_EQ(target.toString(), "{\"v\":0.123457,\"a\":[1,2]}");
    EXPECT_FALSE(msg.get("q", target));

    const CJsonObject *none = nullptr;
    // A null pointer is a permitted source and gives an empty document.
    EXPECT_TRUE(CJsonObject(none).isEmpty());
    EXPECT_EQ(CJsonObject(&msg).toString(), msg.toString());
}

TEST(JsonDocument, ChildDocumentsWriteThrough)
{
    CJsonObject doc;
    ASSERT_TRUE(doc.addEmptySubArray("list"));
    // The index operator hands out a child tied to the parent's own node, so an add through it
    // appears in the parent's text, under either spelling of the key.
    EXPECT_TRUE(doc["list"].add(CJsonObject("{\"a\":1}")));
    EXPECT_TRUE(doc["LIST"].add(CJsonObject("{\"a\":2}")));
    EXPECT_EQ(doc.toString(), "{\"list\":[{\"a\":1},{\"a\":2}]}");

    EXPECT_TRUE(doc["list"][1u].add("b", std::string("x")));
    EXPECT_EQ(doc.toString(), "{\"list\":[{\"a\":1},{\"a\":2,\"b\":\"x\"}]}");
    // The child is kept after the first look-up, so asking again without a change in between
    // yields the same object.
    EXPECT_EQ(&doc["list"], &doc["list"]);

    // a String child prints with its quotes
    CJsonObject msg("[2,\"id-7\",\"Heartbeat\"]");
    EXPECT_EQ(msg[1u].toString(), "\"id-7\"");
    EXPECT_EQ(msg[1u].toFormattedString(), "\"id-7\"");
}

TEST(JsonDocument, EveryChangeDropsTheCachedChildren)
{
    // an empty child stands for nothing; once the member exists a look-up
    // refers to it, whether it came as a plain value or as a document
    CJsonObject doc("{\"a\":1}");
    CJsonObject &x = doc["x"];
    EXPECT_TRUE(x.isEmpty());
    EXPECT_EQ(x.toString(), "");
    EXPECT_TRUE(x.add("inner", 1)); // a document of its own
    EXPECT_EQ(doc.toString(), "{\"a\":1}");
    // Making the member replaces the placeholder child: the look-up shows 5, not the "inner"
    // document built before. The reference x is not used after this point.
    EXPECT_TRUE(doc.add("x", 5));
    EXPECT_EQ(doc["x"].toString(), "5");

    // an array member looked up before it was made still receives what is
    // added to it afterwards
    CJsonObject msg;
    EXPECT_TRUE(msg["list"].isEmpty());
    EXPECT_TRUE(msg.addEmptySubArray("list"));
    EXPECT_TRUE(msg["list"].add(CJsonObject("{\"k\":1}")));
    EXPECT_EQ(msg.toString(), "{\"list\":[{\"k\":1}]}");

    CJsonObject arr("[0]");
    // An index past the end gives an empty child, as a missing key does. Once the add creates
    // element 1, the same look-up must find it.
    EXPECT_TRUE(arr[1u].isEmpty());
    EXPECT_TRUE(arr.add(5));
    EXPECT_EQ(arr[1u].toString(), "5");
    // The head insertion shifts the others up by one: the array is now "h", 0, 5, so 5 moves from
    // index 1 to 2.
    EXPECT_TRUE(arr.addAsFirst(std::string("h")));
    EXPECT_EQ(arr[0u].toString(), "\"h\"");
    EXPECT_EQ(arr[2u].toString(), "5");
}

// Sequences a fuzzer found reading freed nodes; the address checker of the
// sanitizer build catches them.
TEST(JsonDocument, InsertionAtTheHeadLeavesNoStaleChild)
{
    CJsonObject a;
    EXPECT_TRUE(a.add(std::string("s")));
    EXPECT_EQ(a[0u].toString(), "\"s\"");
    // The array becomes 5, "s", while the child looked up as index 0 stood for "s". Deleting index
    // 1 frees that node, so a child kept from before the insertion would read freed memory.
    EXPECT_TRUE(a.addAsFirst(5));
    EXPECT_TRUE(a.del(1));
    EXPECT_EQ(a[0u].toString(), "5");

    CJsonObject b;
    EXPECT_TRUE(b.add(std::string("s")));
    EXPECT_EQ(b[0u].toString(), "\"s\"");
    EXPECT_TRUE(b.addAsFirst(5));
    // Same pattern with replace, which also discards the node of "s".
    EXPECT_TRUE(b.replace(1, std::string("t")));
    EXPECT_EQ(b[0u].toString(), "5");
    EXPECT_EQ(b[1u].toString(), "\"t\"");
}

// Two spellings of one key are one child, so a change through either leaves
// no grandchild behind.
TEST(JsonDocument, OneChildForEverySpellingOfAKey)
{
    CJsonObject root("{\"a\":{\"b\":1}}");
    // This look-up fills the cache at both levels, so the changes below must clear the grandchild
    // "b" as well.
    EXPECT_EQ(root["a"]["b"].toString(), "1");
    EXPECT_EQ(&root["A"], &root["a"]);
    EXPECT_TRUE(root["A"].replace("b", std::string("x")));
    EXPECT_EQ(root["a"]["b"].toString(), "\"x\"");
    EXPECT_TRUE(root["A"].del("B"));
    EXPECT_TRUE(root["a"]["b"].isEmpty());
    EXPECT_EQ(root.toString(), "{\"a\":{}}");

    // a key with a NUL names the member before it, as look-up does
    CJsonObject nul("{\"a\":{\"b\":1}}");
    EXPECT_EQ(nul["a"]["b"].toString(), "1");
    EXPECT_EQ(&nul[std::string("a\0z", 3)], &nul["a"]);
}

TEST(JsonDocument, RemovedMembersNeverLeaveStaleChildren)
{
    CJsonObject doc("{\"id\":{\"v\":1},\"list\":[{\"a\":1},{\"a\":2},{\"a\":3}],\"s\":\"x\"}");
    EXPECT_EQ(doc["ID"].toString(), "{\"v\":1}");
    EXPECT_TRUE(doc.del("id"));
    EXPECT_TRUE(doc["ID"].isEmpty());
    // The second delete finds nothing and says so; removal is not silently repeated.
    EXPECT_FALSE(doc.del("id"));

    // Taken after the delete above and used only until the document itself changes again, since a
    // change to a document drops its children.
    CJsonObject &list = doc["list"];
    EXPECT_EQ(list[2u].toString(), "{\"a\":3}");
    // Later elements move down: the object with 3 goes from index 2 to 1, and index 2 becomes
    // empty.
    EXPECT_TRUE(list.del(1));
    EXPECT_EQ(list[1u].toString(), "{\"a\":3}");
    EXPECT_TRUE(list[2u].isEmpty());
    EXPECT_TRUE(list.replace(0, std::string("r")));
    EXPECT_EQ(list[0u].toString(), "\"r\"");

    EXPECT_EQ(doc["S"].toString(), "\"x\"");
    EXPECT_TRUE(doc.replace("s", 3));
    EXPECT_EQ(doc["S"].toString(), "3");
    // Replace never creates a member: a missing key fails and leaves the document as it was.
    EXPECT_FALSE(doc.replace("missing", 1));
    EXPECT_TRUE(doc.replaceWithNull("s"));
    EXPECT_EQ(doc.toString(), "{\"list\":[\"r\",{\"a\":3}],\"s\":null}");
    EXPECT_FALSE(doc.replace(0, 1));
    EXPECT_EQ(doc.getErrMsg(), "not a json array! json object?");
}

TEST(JsonDocument, KeyTraversalSurvivesRemoval)
{
    CJsonObject doc("{\"a\":1,\"b\":2,\"c\":3}");
    std::string key;
    std::string seen;
    // Each call hands out the next key and advances a cursor kept in the document; at the end it
    // returns false until the cursor is reset.
    while (doc.getKey(key))
        seen += key;
    EXPECT_EQ(seen, "abc");
    EXPECT_FALSE(doc.getKey(key));

    doc.resetTraversing();
    ASSERT_TRUE(doc.getKey(key));
    EXPECT_EQ(key, "a");
    // The walk must go on from the member after the deleted one, giving "b" and "c" with no skip
    // and no repeat.
    EXPECT_TRUE(doc.del("a")); // the cursor's member goes
    seen.clear();
    while (doc.getKey(key))
        seen += key;
    EXPECT_EQ(seen, "bc");
    EXPECT_FALSE(CJsonObject("[1]").isEmpty());
    CJsonObject arr("[1]");
    EXPECT_FALSE(arr.getKey(key));
}

TEST(JsonDocument, MemberTexts)
{
    CJsonObject doc("{\"i\":-1,\"u\":4294967296,\"d\":0.5,\"big\":1e10,\"tiny\":0.0000001,\"s\":\"q\\\"\","
                    "\"t\":true,\"n\":null,\"o\":{}}");
    EXPECT_EQ(doc("i"), "-1");
    EXPECT_EQ(doc("u"), "4294967296");
    EXPECT_EQ(doc("d"), "0.500000");
    // Very large and very small numbers switch to exponent form, while 0.5 prints with six plain
    // decimals.
    EXPECT_EQ(doc("big"), "1.000000e+10");
    EXPECT_EQ(doc("tiny"), "1.000000e-07");
    // The call operator returns the bare string without quotes or escapes, unlike toString on a
    // child.
    EXPECT_EQ(doc("s"), "q\"");
    EXPECT_EQ(doc("t"), "true");
    // Null, a container and a missing key all give an empty text, so the result alone cannot tell
    // them apart.
    EXPECT_EQ(doc("n"), "");
    EXPECT_EQ(doc("o"), "");
    EXPECT_EQ(doc("missing"), "");
    CJsonObject arr("[false,7]");
    EXPECT_EQ(arr(0u), "false");
    EXPECT_EQ(arr(1u), "7");
    EXPECT_EQ(arr(9u), "");
}

TEST(JsonDocument, ParseFailureLeavesAnEmptyDocument)
{
    CJsonObject doc("{\"a\":1}");
    // The colon is missing. The old content is dropped even though the parse fails, and the
    // message quotes the text from the point of failure, here "1}".
    EXPECT_FALSE(doc.parse("{\"a\" 1}"));
    EXPECT_TRUE(doc.isEmpty());
    EXPECT_FALSE(doc.isArray());
    EXPECT_EQ(doc.getErrMsg(), "prase json string error at 1}");
    EXPECT_EQ(doc.toString(), "");
    EXPECT_EQ(doc.getArraySize(), 0);

    CJsonObject other("not json");
    EXPECT_TRUE(other.isEmpty());
    EXPECT_TRUE(CJsonObject("[1,2]").isArray());
    EXPECT_EQ(CJsonObject("[1,2]").getArraySize(), 2);
}
