// The JSON document under any sequence of operations: the input is read as
// operation codes with their arguments, applied to a document and to child
// documents reached by a path of keys and indices from it. The child is looked
// up afresh for every operation, as the clients do, so whatever cached child
// the document hands out must stand for a live node. After every operation
// the document prints a text that parses.
#include "FuzzTarget.h"

#include "json/CJsonObject.h"
#include "json/cJSON.h"

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using ocpp::CJsonObject;

namespace {

// Reads the fuzz bytes through one cursor, Input, and turns them into at most 256 operations on a
// single tree. The current position is kept as a list of steps rather than as a reference, and
// resolve walks it again from the root before an operation runs. Most operations act on the node
// found there, some with a second node, the root or an ancestor, as source; write and reads cover
// the typed overloads. All of them draw from the same cursor, so the order of the draws decides
// what an input means. After an operation requirePrintable checks the whole root, not just the
// node touched.
class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_pos >= m_size; }
    // Past the end this gives 0, so an operation begun on the last byte still gets its arguments:
    // the first entry of whatever table it picks from.
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    template <typename T, size_t N>
    const T &pick(const T (&table)[N])
    {
        // The remainder keeps any byte inside the table: byte 12 over the ten keys gives entry 2,
        // "b".
        return table[byte() % N];
    }
    std::string text()
    {
        // Lengths run from 0 to 31: a byte of 40 asks for 8 characters.
        const size_t n = byte() % 32;
        std::string s;
        // Without the done() test a short input would be padded with zero bytes up to n.
        while (s.size() < n && !done())
            s += char(byte());
        return s;
    }

private:
    // Borrowed, not copied: the buffer must outlive this object.
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Holds pairs that differ only in case, the empty key, and a key with a zero byte inside; that one
// needs its explicit length of 3, as a plain literal would end after "a".
const std::string kKeys[] = {"a", "A", "b", "B", "list", "LIST", "k", "", std::string("a\0z", 3), "id"};
// The last three are the largest int and two values that do not fit an int.
const unsigned kIndices[] = {0u, 1u, 2u, 3u, 7u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
const int kIntIndices[] = {0, 1, 2, 3, -1, INT_MAX, INT_MIN};
const char *const kTexts[] = {
    "{\"a\":{\"b\":1},\"list\":[1,\"s\",{\"k\":2}],\"id\":\"x\"}",
    "[0,\"s\",[1,2],{\"a\":null}]",
    "{}",
    "[]",
    "\"text\"",
    "12",
    "{\"A\":{\"B\":{\"a\":[true,false]}},\"a\":3}",
    "not json",
};
// Infinity and NaN have no JSON form, yet a document given one must still print text that parses.
const double kDoubles[] = {
    0.0, -0.0, 0.7654321, 1e-7, 1e300, -1e300, 3.99, -3.99, std::numeric_limits<double>::infinity(), std::nan("")};
// Several values lie outside int, so the narrowing in write yields different numbers: 4294967295
// becomes -1 as an int.
const long long kLongs[] = {0, -1, 1, LLONG_MIN, LLONG_MAX, 4294967295LL, -2147483649LL};

// Adding a document to itself doubles it; documents are kept below this.
constexpr size_t kMaxText = 1 << 16;

// index tells which of the other two fields counts: position when true, key when false.
struct Step {
    bool index;
    unsigned position;
    std::string key;
};

// Goes down one operator[] per step, at most depth steps. Depth 0 gives the root, and for the path
// "list", 2, "k" a depth of 2 gives the element at index 2 of "list".
CJsonObject &resolve(CJsonObject &root, const std::vector<Step> &path, size_t depth)
{
    CJsonObject *cur = &root;
    for (size_t i = 0; i < depth && i < path.size(); ++i)
        cur = path[i].index ? &(*cur)[path[i].position] : &(*cur)[path[i].key];
    return *cur;
}

// The length of the document's text, which must parse.
size_t requirePrintable(const CJsonObject &doc)
{
    const std::string text = doc.toString();
    if (text.empty()) {
        // An empty text is accepted only from a document that also calls itself empty, so a failed
        // print of real content is caught here.
        fuzz::require(doc.isEmpty(), "only an empty document prints nothing");
        return 0;
    }
    cJSON *tree = cJSON_Parse(text.c_str());
    fuzz::require(tree != nullptr, "the document prints a text that parses");
    cJSON_Delete(tree);
    return text.size();
}

// A value of a kind the input picks, written by key (atKey) or into an array.
bool write(Input &in, CJsonObject &doc, CJsonObject &other, int how, const std::string *key, int index)
{
    // The number, the double and the string are drawn for any kind, so a call uses four bytes, and
    // kind 8 one more for its literal.
    const int kind = in.byte() % 10;
    const long long l = in.pick(kLongs);
    const double d = in.pick(kDoubles);
    const std::string s = in.pick(kKeys);
    // The generic parameter lets the type of the argument choose the overload of CJsonObject. It
    // is taken by value, so a document is copied before doc changes, even if both are the same
    // node. key is dereferenced only for how 0 and 1; the other callers pass nullptr.
    auto go = [&](auto value) {
        switch (how) {
        case 0:
            return doc.add(*key, value);
        case 1:
            return doc.replace(*key, value);
        case 2:
            return doc.add(value);
        case 3:
            return doc.addAsFirst(value);
        default:
            return doc.replace(index, value);
        }
    };
    switch (kind) {
    case 0:
        return go(s);
    case 1:
        return go(int(l));
    case 2:
        return go(unsigned(l));
    case 3:
        return go(l);
    case 4:
        return go(static_cast<unsigned long long>(l));
    case 5:
        return go(float(d));
    case 6:
        return go(d);
    case 7:
        // a document added to itself doubles: only while it is small
        return other.toString().size() <= kMaxText && go(other);
    case 8: {
        const CJsonObject literal(std::string(in.pick(kTexts)));
        return go(literal);
    }
    default:
        // Booleans go through two-argument overloads, which the one-argument lambda cannot reach,
        // so the choice by how is repeated here.
        switch (how) {
        case 0:
            return doc.add(*key, l < 0, true);
        case 1:
            return doc.replace(*key, l < 0, true);
        case 2:
            return doc.add(l < 0, true);
        case 3:
            return doc.addAsFirst(l < 0, true);
        default:
            return doc.replace(index, l < 0, true);
        }
    }
}

void reads(Input &in, CJsonObject &doc)
{
    // The results of the getters are not compared with anything: a missing key, a wrong type or a
    // negative index only has to be survived.
    const std::string &key = in.pick(kKeys);
    const int index = in.pick(kIntIndices);
    std::string s;
    int i = 0;
    unsigned u = 0;
    long long l = 0;
    unsigned long long ul = 0;
    bool b = false;
    float f = 0;
    double d = 0;
    CJsonObject copy;
    doc.get(key, s);
    doc.get(key, i);
    doc.get(key, u);
    doc.get(key, l);
    doc.get(key, ul);
    doc.get(key, b);
    doc.get(key, f);
    doc.get(key, d);
    doc.get(key, copy);
    doc.get(index, s);
    doc.get(index, i);
    doc.get(index, u);
    doc.get(index, l);
    doc.get(index, ul);
    doc.get(index, b);
    doc.get(index, f);
    doc.get(index, d);
    doc.get(index, copy);
    doc.isNull(key);
    doc.isNull(index);
    doc(key);
    doc(unsigned(index));
    doc.getArraySize();
    doc.isArray();
    doc.isEmpty();
    doc.toFormattedString();
    // Both document getters wrote to copy; whatever it holds now must print and parse, or be
    // empty.
    requirePrintable(copy);
}

} // namespace

TCU_FUZZ_TARGET(json_document)
{
    Input in(data, size);
    CJsonObject root;
    std::vector<Step> path;
    int ops = 0;
    while (!in.done() && ops++ < 256) {
        const uint8_t op = in.byte();
        // Both references serve this round only. The depth for other runs from 0 to the path
        // length: with two steps, a byte of 5 gives 5 % 3 = 2, the full path, so other is then cur
        // itself.
        CJsonObject &cur = resolve(root, path, path.size());
        // another document on the same path: the root or an ancestor
        CJsonObject &other = resolve(root, path, in.byte() % (path.size() + 1));
        switch (op % 20) {
        case 0:
            // At most six steps. A step need not name anything that exists in the document.
            if (path.size() < 6)
                path.push_back({false, 0, in.pick(kKeys)});
            break;
        case 1:
            if (path.size() < 6)
                path.push_back({true, in.pick(kIndices), std::string()});
            break;
        case 2:
            if (!path.empty())
                path.pop_back();
            break;
        case 3:
            path.clear();
            break;
        case 4: {
            const std::string &key = in.pick(kKeys);
            write(in, cur, other, 0, &key, 0);
            break;
        }
        case 5: {
            const std::string &key = in.pick(kKeys);
            write(in, cur, other, 1, &key, 0);
            break;
        }
        case 6:
            write(in, cur, other, 2, nullptr, 0);
            break;
        case 7:
            write(in, cur, other, 3, nullptr, 0);
            break;
        case 8:
            // The index is drawn before write starts, so its byte comes ahead of the one for the
            // value's kind.
            write(in, cur, other, 4, nullptr, in.pick(kIntIndices));
            break;
        case 9:
            cur.del(in.pick(kKeys));
            break;
        case 10:
            cur.del(in.pick(kIntIndices));
            break;
        case 11:
            if (in.byte() & 1)
                cur.addEmptySubArray(in.pick(kKeys));
            else
                cur.addEmptySubObject(in.pick(kKeys));
            break;
        case 12:
            if (in.byte() & 1)
                cur.addNull();
            else
                cur.addNullAsFirst();
            break;
        case 13: {
            const uint8_t which = in.byte();
            if (which & 1)
                cur.replaceWithNull(in.pick(kKeys));
            else
                cur.replaceWithNull(in.pick(kIntIndices));
            break;
        }
        case 14:
            reads(in, cur);
            break;
        case 15: {
            std::string key;
            // Resetting and stepping are separate operations, so writes and deletions can fall
            // between two steps of one traversal.
            if (in.byte() & 1)
                cur.resetTraversing();
            else
                cur.getKey(key);
            break;
        }
        case 16:
            cur.parse(in.byte() & 1 ? std::string(in.pick(kTexts)) : in.text());
            break;
        case 17:
            cur.clear();
            break;
        case 18:
            // other may be cur, a self-assignment, or an ancestor, which puts a document inside
            // its own descendant.
            cur = other;
            break;
        default: {
            // a member copied into a child of the document it comes from
            const std::string &key = in.pick(kKeys);
            if (in.byte() & 1)
                other.get(key, cur);
            else
                other.get(in.pick(kIntIndices), cur);
            break;
        }
        }
        // The size is tested after the operation, so one step can pass the limit: a text of 65536
        // bytes may still be doubled once before the loop ends.
        if (requirePrintable(root) > kMaxText)
            break;
    }
    const CJsonObject copy(root);
    requirePrintable(copy);
    return 0;
}
