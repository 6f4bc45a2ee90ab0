/*
 * Turns JSON text into a tree of cJSON nodes, edits that tree and prints it back to text. Parsing
 * descends recursively from parseValue and printing from printValue, with siblings linked by next
 * and prev and nested values hanging from child. A parent owns its children, names and texts, and
 * cJSON_Delete releases them, except that a reference node leaves the text and children it shares
 * alone. The allocation hooks are shared by the whole process, while the error position and the
 * state of a strict reading belong to each thread. The add and replace calls take ownership of a
 * node only when they return 1.
 */
#include "json/cJSON.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Nodes, names, texts and print output are all allocated and freed through this pair. A block is
// released by whichever cJSON_free is set at that moment, so the hooks must be chosen before the
// first allocation.
void *(*cJSON_malloc)(size_t size) = malloc;
void (*cJSON_free)(void *ptr) = free;

namespace {

// Error position of the last failed parse of this thread.
thread_local const char *ep = nullptr;

// The received-message reading (cJSON_ParseReceived) of the running parse on
// this thread, and the first reason it found to refuse the text.
thread_local bool strictReading = false;
thread_local cJSON_Refusal refusal = cJSON_Refusal::None;

// Objects of up to this many members are checked for a repeated name pair by
// pair; larger ones by sorting their names.
constexpr int kPairwiseNames = 16;

// Records where and why the text is refused; the first reason is kept. The lenient reading gets
// here too, for depth and integer range, but only cJSON_ParseReceived reads the reason, and it
// resets it before it starts.
void refuse(cJSON_Refusal why, const char *at)
{
    ep = at;
    if (refusal == cJSON_Refusal::None)
        refusal = why;
}

// Copies through the hook rather than with strdup, because the copy is later released with
// cJSON_free. Returns null when there is no memory.
char *copyText(const char *s)
{
    const size_t len = strlen(s) + 1;
    char *copy = static_cast<char *>(cJSON_malloc(len));
    if (copy)
        memcpy(copy, s, len);
    return copy;
}

// Zeroing makes the links, name and text null, so a node can be given to cJSON_Delete at once,
// even when the parse fails before filling it. The sign starts at 1 because the number code knows
// only 1 and -1.
cJSON *newItem()
{
    cJSON *node = static_cast<cJSON *>(cJSON_malloc(sizeof(cJSON)));
    if (node) {
        memset(node, 0, sizeof(cJSON));
        node->sign = 1;
    }
    return node;
}

unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Name comparison ignoring ASCII letter case only, whatever the C locale is.
bool sameName(const char *a, const char *b)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (;; ++p, ++q) {
        if (lowerAscii(*p) != lowerAscii(*q))
            return false;
        // The bytes are equal here, so a zero means both names end together; a name that is only a
        // prefix of the other has already failed above.
        if (*p == 0)
            return true;
    }
}

// Conversion of a double to the unsigned 64-bit field without leaving the
// defined range: negative and NaN give 0, too large gives the maximum.
uint64_t doubleToU64(double d)
{
    // Written as a negated comparison because NaN compares false with everything and must take
    // this branch too.
    if (!(d > 0))
        return 0;
    // This is 2 to the power 64, which a double holds exactly. UINT64_MAX has no exact double and
    // would round up to the same value, hence the >= test.
    if (d >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(d);
}

// Passes over spaces and every control byte. Null goes straight through, so the parse functions
// can wrap a call that may fail in skip() without a check. The cast matters where char is signed:
// UTF-8 bytes would be negative there and be taken for white space.
const char *skip(const char *in)
{
    while (in && *in && static_cast<unsigned char>(*in) <= 32)
        ++in;
    return in;
}

// ---- parser -------------------------------------------------------------

const char *parseValue(cJSON *item, const char *value, int depth);

// Collects the digits twice in one pass, as an exact 64-bit integer and as a scaled long double,
// and decides at the end which one counts. A fraction or a non-zero exponent makes a Double, so
// 5.0 and 1e3 are Doubles while 5 and 1e0 are Ints.
const char *parseNumber(cJSON *item, const char *num)
{
    const char *start = num;
    int sign = 1;
    uint64_t intPart = 0;
    bool intOverflow = false;
    // Significant digits kept while they still add precision; later integer
    // digits only scale the value.
    long double mant = 0;
    long scale = 0;
    long fracDigits = 0;
    long expo = 0;
    int expoSign = 1;

    auto takeIntDigit = [&](int d) {
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With
        // 1844674407370955161 collected, a next digit 5 still fits and gives UINT64_MAX, while 6
        // lowers the limit to 1844674407370955160 and sets the flag. The flag alone is no error:
        // the number may still turn out to be a Double.
        if (intPart > (UINT64_MAX - static_cast<uint64_t>(d)) / 10)
            intOverflow = true;
        else
            intPart = intPart * 10 + static_cast<uint64_t>(d);
        if (mant < 1e30L)
            mant = mant * 10 + d;
        else
            ++scale;
    };

    if (*num == '-') {
        sign = -1;
        ++num;
    }
    // a strict reading wants the digits JSON requires ("-" and "1e" are no numbers)
    if (strictReading && !(*num >= '0' && *num <= '9')) {
        refuse(cJSON_Refusal::Syntax, num);
        return nullptr;
    }
    if (*num == '0')
        ++num;
    if (*num >= '1' && *num <= '9') {
        do {
            takeIntDigit(*num - '0');
            ++num;
        } while (*num >= '0' && *num <= '9');
    }
    // The point is taken only with a digit behind it. For "1." the number ends before the point,
    // which is left for the caller to deal with.
    if (*num == '.' && num[1] >= '0' && num[1] <= '9') {
        ++num;
        do {
            ++fracDigits;
            if (mant < 1e30L) {
                mant = mant * 10 + (*num - '0');
                // Each fraction digit taken into mant lowers the power of ten by one: 12.50 gives
                // mant 1250 and scale -2. Digits beyond the precision limit change neither, so
                // they are simply dropped.
                --scale;
            }
            ++num;
        } while (*num >= '0' && *num <= '9');
    }
    if (*num == 'e' || *num == 'E') {
        ++num;
        if (*num == '+') {
            ++num;
        } else if (*num == '-') {
            expoSign = -1;
            ++num;
        }
        if (strictReading && !(*num >= '0' && *num <= '9')) {
            refuse(cJSON_Refusal::Syntax, num);
            return nullptr;
        }
        while (*num >= '0' && *num <= '9') {
            // Stops growing at seven digits, which keeps expo within a 32-bit long. The remaining
            // digits are still consumed, and the value is far beyond the limits tested below
            // anyway.
            if (expo < 1000000)
                expo = expo * 10 + (*num - '0');
            ++num;
        }
    }

    if (fracDigits > 0 || expo != 0) {
        const long power = scale + expoSign * expo;
        long double v;
        // Must come before the range tests: 0e9999 is zero, but its power alone would make it
        // infinite.
        if (mant == 0)
            v = 0;
        else if (power > 6000)
            v = HUGE_VALL;
        else if (power < -6000)
            v = 0;
        else
            v = mant * powl(10.0L, static_cast<long double>(power));
        const double d = static_cast<double>(sign * v);
        // a number that would be read as 0 or as infinity is not the number sent
        if (strictReading && (!std::isfinite(d) || (d == 0 && mant != 0))) {
            refuse(cJSON_Refusal::Number, start);
            return nullptr;
        }
        item->type = cJSON_Double;
        item->doubleValue = d;
        item->intValue = doubleToU64(d);
    } else {
        // An integer must fit the 64-bit range of its sign.
        if (intOverflow || (sign == -1 && intPart > (uint64_t(1) << 63))) {
            refuse(cJSON_Refusal::Number, start);
            return nullptr;
        }
        item->type = cJSON_Int;
        // A negative value is kept as its two's complement bit pattern: -5 is stored as 2 to the
        // power 64 minus 5. It reads correctly only when cast to int64_t, which the sign of -1
        // tells printInt to do.
        item->intValue = sign == -1 ? uint64_t(0) - intPart : intPart;
        item->doubleValue = static_cast<double>(sign * static_cast<long double>(intPart));
    }
    item->sign = sign;
    return num;
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits; stops at the first byte that is not one (the
// terminating NUL included), so it never reads past the text.
bool parseHex4(const char *p, unsigned &out)
{
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hexValue(static_cast<unsigned char>(p[i]));
        if (h < 0)
            return false;
        out = (out << 4) | static_cast<unsigned>(h);
    }
    return true;
}

// Writes one code point as one to four bytes and returns the position after them. U+00E9, for
// instance, takes the second branch and becomes C3 A9. The caller provides the room.
char *putUtf8(char *o, unsigned uc)
{
    if (uc < 0x80) {
        *o++ = static_cast<char>(uc);
    } else if (uc < 0x800) {
        *o++ = static_cast<char>(0xC0 | (uc >> 6));
        *o++ = static_cast<char>(0x80 | (uc & 0x3F));
    } else if (uc < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (uc >> 12));
        *o++ = static_cast<char>(0x80 | ((uc >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (uc & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (uc >> 18));
        *o++ = static_cast<char>(0x80 | ((uc >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((uc >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (uc & 0x3F));
    }
    return o;
}

// Decodes in two passes: the first finds the closing quote to size the buffer, the second writes
// the text. The buffer is attached to the item only on success, so each failure after the
// allocation has to free it here.
const char *parseString(cJSON *item, const char *str)
{
    if (*str != '"') {
        ep = str;
        return nullptr;
    }
    // The decoded text is never longer than its escaped form.
    const char *end = str + 1;
    while (*end && *end != '"') {
        // Steps over the escaped character so that an escaped quote does not count as the end.
        if (*end == '\\' && end[1])
            ++end;
        ++end;
    }
    char *out = static_cast<char *>(cJSON_malloc(static_cast<size_t>(end - str)));
    if (!out) {
        ep = str;
        return nullptr;
    }

    const char *p = str + 1;
    char *o = out;
    while (*p && *p != '"') {
        if (*p != '\\') {
            *o++ = *p++;
            continue;
        }
        // Keeps the position of the backslash so that a bad escape is reported at its start.
        const char *esc = p++;
        if (!*p)
            break; // a backslash at the end of the text ends the String
        switch (*p) {
        case 'b':
            *o++ = '\b';
            ++p;
            break;
        case 'f':
            *o++ = '\f';
            ++p;
            break;
        case 'n':
            *o++ = '\n';
            ++p;
            break;
        case 'r':
            *o++ = '\r';
            ++p;
            break;
        case 't':
            *o++ = '\t';
            ++p;
            break;
        case 'u': {
            unsigned uc = 0;
            if (!parseHex4(p + 1, uc)) {
                cJSON_free(out);
                ep = esc;
                return nullptr;
            }
            // Passes the u and its four digits before any of the checks below, so a dropped escape
            // is also consumed.
            p += 5;
            if (uc == 0 || (uc >= 0xDC00 && uc <= 0xDFFF))
                break; // code point 0 and a lone low surrogate give nothing
            if (uc >= 0xD800 && uc <= 0xDBFF) {
                // Only the high surrogate is lost here; p has not moved on, so whatever follows it
                // is decoded as usual.
                if (p[0] != '\\' || p[1] != 'u')
                    break; // high surrogate without a partner: dropped
                unsigned low = 0;
                if (!parseHex4(p + 2, low)) {
                    cJSON_free(out);
                    ep = p;
                    return nullptr;
                }
                p += 6;
                if (low < 0xDC00 || low > 0xDFFF)
                    break; // not a pair: both escapes dropped
                // Each half carries ten bits. D83D and DE00 give 0x3D shifted left by ten, or
                // 0xF400, joined with 0x200 to 0xF600; adding 0x10000 makes U+1F600.
                uc = 0x10000 + (((uc & 0x3FF) << 10) | (low & 0x3FF));
            }
            o = putUtf8(o, uc);
            break;
        }
        default:
            *o++ = *p++;
            break;
        }
    }
    *o = '\0';
    if (*p == '"')
        ++p;
    item->text = out;
    item->type = cJSON_String;
    return p;
}

// Sort order that folds case exactly as sameName does, so names that sameName calls equal end up
// side by side after sorting. The loop ends at the first difference or at the end of a; the zero
// byte then puts a shorter name before a longer one that begins with it.
bool nameBefore(const char *a, const char *b)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (; *p && lowerAscii(*p) == lowerAscii(*q); ++p, ++q) {
    }
    return lowerAscii(*p) < lowerAscii(*q);
}

// Whether two members of an object have the same name as the lookups compare
// names (ASCII letter case ignored). Lack of memory counts as a repeat: the
// object is refused rather than left unchecked.
bool repeatsName(const cJSON *first)
{
    int count = 0;
    for (const cJSON *c = first; c; c = c->next)
        ++count;
    // Sixteen members need at most 120 comparisons and no allocation. Beyond that the pairs grow
    // with the square of the count, so a large object in a received message is sorted instead.
    if (count <= kPairwiseNames) {
        for (const cJSON *a = first; a; a = a->next)
            for (const cJSON *b = a->next; b; b = b->next)
                if (sameName(a->name, b->name))
                    return true;
        return false;
    }
    const char **names = static_cast<const char **>(cJSON_malloc(sizeof(const char *) * size_t(count)));
    if (!names)
        return true;
    int n = 0;
    for (const cJSON *c = first; c; c = c->next)
        names[n++] = c->name;
    std::sort(names, names + n, nameBefore);
    bool repeated = false;
    // Comparing neighbours is enough because sorting has brought equal names together. Only the
    // array of pointers is freed afterwards; the names belong to the nodes.
    for (int i = 1; i < n && !repeated; ++i)
        repeated = sameName(names[i - 1], names[i]);
    cJSON_free(names);
    return repeated;
}

using ParseElement = const char *(*)(cJSON *child, const char *value, int depth);

// The elements of an array or the members of an object, from the opening
// bracket on. `element` parses one and returns the position after it with the
// white space skipped.
const char *parseList(cJSON *item, const char *value, int depth, int type, char close, ParseElement element)
{
    // The root has depth 0 and each nested value one more, so at most cJSON_MaxDepth lists can be
    // open at once. This bounds the recursion of the parser, and with it that of printing and
    // deleting a parsed tree.
    if (depth >= cJSON_MaxDepth) {
        refuse(cJSON_Refusal::Depth, value);
        return nullptr;
    }
    item->type = type;
    value = skip(value + 1);
    if (*value == close)
        return value + 1;

    cJSON *child = newItem();
    if (!child) {
        ep = value;
        return nullptr;
    }
    // The child is linked before it is parsed. When parsing fails halfway, the partial tree still
    // hangs from the root, and the one cJSON_Delete in the entry function frees it all.
    item->child = child;
    value = element(child, value, depth);
    if (!value)
        return nullptr;
    while (*value == ',') {
        cJSON *next = newItem();
        if (!next) {
            ep = value;
            return nullptr;
        }
        child->next = next;
        next->prev = child;
        child = next;
        // A comma always demands another element, so the closing bracket in [1,] reaches
        // parseValue and fails there.
        value = element(child, value + 1, depth);
        if (!value)
            return nullptr;
    }
    if (*value != close) {
        ep = value;
        return nullptr;
    }
    // Runs only once every member is complete, because the check reads the name of each child and
    // a name is set while its member is parsed.
    if (strictReading && type == cJSON_Object && repeatsName(item->child)) {
        refuse(cJSON_Refusal::RepeatedName, value);
        return nullptr;
    }
    return value + 1;
}

const char *parseElement(cJSON *child, const char *value, int depth)
{
    return skip(parseValue(child, skip(value), depth + 1));
}

// Lets parseString put the member name into text and then moves the pointer to name. Text must be
// null again before the value is parsed: a value that is not a String would otherwise keep the
// name as its text, with two owners for one block. The String type left behind is overwritten by
// the value's own type.
const char *parseMember(cJSON *child, const char *value, int depth)
{
    value = skip(parseString(child, skip(value)));
    if (!value)
        return nullptr;
    child->name = child->text;
    child->text = nullptr;
    if (*value != ':') {
        ep = value;
        return nullptr;
    }
    return skip(parseValue(child, skip(value + 1), depth + 1));
}

const char *parseArray(cJSON *item, const char *value, int depth)
{
    return parseList(item, value, depth, cJSON_Array, ']', parseElement);
}

const char *parseObject(cJSON *item, const char *value, int depth)
{
    return parseList(item, value, depth, cJSON_Object, '}', parseMember);
}

// Chooses the kind of value from its first characters and returns the position just after it. Null
// comes in when the step before has failed and is passed on, keeping the error position already
// set.
const char *parseValue(cJSON *item, const char *value, int depth)
{
    if (!value)
        return nullptr;
    // The words are matched as prefixes, and strncmp stops at the terminating NUL, so a short text
    // is not overrun. With "nullx" the x is left for the caller, which finds no comma or bracket
    // there.
    if (!strncmp(value, "null", 4)) {
        item->type = cJSON_NULL;
        return value + 4;
    }
    if (!strncmp(value, "false", 5)) {
        item->type = cJSON_False;
        return value + 5;
    }
    if (!strncmp(value, "true", 4)) {
        item->type = cJSON_True;
        item->intValue = 1;
        return value + 4;
    }
    if (*value == '"')
        return parseString(item, value);
    if (*value == '-' || (*value >= '0' && *value <= '9'))
        return parseNumber(item, value);
    if (*value == '[')
        return parseArray(item, value, depth);
    if (*value == '{')
        return parseObject(item, value, depth);
    ep = value;
    return nullptr;
}

// ---- printer ------------------------------------------------------------

// Growing output buffer; every allocation goes through the module's hooks.
struct PrintBuffer {
    char *buf = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool failed = false;

    // Passed by reference everywhere, because a copy would free the same block a second time. When
    // the very first allocation failed, buf is still null, so a custom free hook has to accept
    // null.
    ~PrintBuffer() { cJSON_free(buf); }

    // Makes room for the extra bytes plus one, doubling from 256: a need of 300 gives 512. A
    // failure sticks, so later appends fail as well and no text with a gap can come out.
    bool reserve(size_t extra)
    {
        if (failed)
            return false;
        if (len + extra + 1 <= cap)
            return true;
        size_t want = cap ? cap : 256;
        while (want < len + extra + 1) {
            // Doubling past this point would wrap around to a small size.
            if (want > SIZE_MAX / 2) {
                failed = true;
                return false;
            }
            want *= 2;
        }
        // The hooks offer no realloc, so growing means allocating, copying and freeing. The old
        // block is released only after the copy, and stays valid if the allocation fails.
        char *grown = static_cast<char *>(cJSON_malloc(want));
        if (!grown) {
            failed = true;
            return false;
        }
        if (buf) {
            memcpy(grown, buf, len);
            cJSON_free(buf);
        }
        buf = grown;
        cap = want;
        return true;
    }

    bool append(const char *s, size_t n)
    {
        if (!reserve(n))
            return false;
        memcpy(buf + len, s, n);
        len += n;
        return true;
    }
    bool append(const char *s) { return append(s, strlen(s)); }
    bool append(char c) { return append(&c, 1); }
    bool tabs(int n)
    {
        for (int i = 0; i < n; ++i)
            if (!append('\t'))
                return false;
        return true;
    }
};

// The sign decides how the stored 64 bits are read, not whether a minus is printed: with sign -1
// the pattern of 7 still prints as 7.
bool printInt(const cJSON *item, PrintBuffer &pb)
{
    char num[32];
    int n;
    if (item->sign == -1)
        n = snprintf(num, sizeof num, "%" PRId64, static_cast<int64_t>(item->intValue));
    else
        n = snprintf(num, sizeof num, "%" PRIu64, item->intValue);
    if (n < 0 || static_cast<size_t>(n) >= sizeof num)
        return false;
    return pb.append(num, static_cast<size_t>(n));
}

bool printDouble(double d, PrintBuffer &pb)
{
    // Fixed notation has no JSON form for infinity or NaN.
    if (!std::isfinite(d))
        return pb.append("null");
    // The largest double has 309 integer digits; the text is written in the
    // C locale's form whatever locale the process runs in.
    char num[400];
    // Six decimals are always written, so 0.5 prints as 0.500000 and anything much smaller than a
    // millionth prints as zero. The longest text is a minus, 309 digits, the point and six
    // decimals, 317 characters in all.
    const auto res = std::to_chars(num, num + sizeof num, d, std::chars_format::fixed, 6);
    if (res.ec != std::errc())
        return false;
    return pb.append(num, static_cast<size_t>(res.ptr - num));
}

bool printString(const char *text, PrintBuffer &pb)
{
    if (!pb.append('"'))
        return false;
    if (text) {
        // Read as unsigned bytes so that UTF-8 bytes from 0x80 up do not fall under the control
        // character test; they are written unchanged. A null text prints as an empty String.
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
            const unsigned char c = *p;
            bool ok;
            if (c == '"' || c == '\\') {
                const char esc[2] = {'\\', static_cast<char>(c)};
                ok = pb.append(esc, 2);
            } else if (c < 32) {
                switch (c) {
                case '\b':
                    ok = pb.append("\\b", 2);
                    break;
                case '\t':
                    ok = pb.append("\\t", 2);
                    break;
                case '\n':
                    ok = pb.append("\\n", 2);
                    break;
                case '\f':
                    ok = pb.append("\\f", 2);
                    break;
                case '\r':
                    ok = pb.append("\\r", 2);
                    break;
                default: {
                    char esc[8];
                    snprintf(esc, sizeof esc, "\\u%04x", c);
                    ok = pb.append(esc, 6);
                    break;
                }
                }
            } else {
                ok = pb.append(static_cast<char>(c));
            }
            if (!ok)
                return false;
        }
    }
    return pb.append('"');
}

bool printValue(const cJSON *item, int depth, bool fmt, PrintBuffer &pb);

bool printArray(const cJSON *item, int depth, bool fmt, PrintBuffer &pb)
{
    if (!pb.append('['))
        return false;
    for (const cJSON *c = item->child; c; c = c->next) {
        if (!printValue(c, depth + 1, fmt, pb))
            return false;
        if (c->next && !(fmt ? pb.append(", ", 2) : pb.append(',')))
            return false;
    }
    return pb.append(']');
}

// The formatted form puts each member on its own line, indented by one tab per level, with a tab
// after the colon. An empty object still gets a line break between its braces. Arrays stay on one
// line in either form.
bool printObject(const cJSON *item, int depth, bool fmt, PrintBuffer &pb)
{
    if (!pb.append('{'))
        return false;
    if (fmt && !pb.append('\n'))
        return false;
    for (const cJSON *c = item->child; c; c = c->next) {
        if (fmt && !pb.tabs(depth + 1))
            return false;
        if (!printString(c->name, pb) || !pb.append(':'))
            return false;
        if (fmt && !pb.append('\t'))
            return false;
        if (!printValue(c, depth + 1, fmt, pb))
            return false;
        if (c->next && !pb.append(','))
            return false;
        if (fmt && !pb.append('\n'))
            return false;
    }
    if (fmt && !pb.tabs(depth))
        return false;
    return pb.append('}');
}

bool printValue(const cJSON *item, int depth, bool fmt, PrintBuffer &pb)
{
    // The mask removes flags such as cJSON_IsReference, so a reference prints like the node it was
    // made from. An unknown type fails the whole print instead of leaving a hole in the text.
    switch (item->type & 255) {
    case cJSON_False:
        return pb.append("false");
    case cJSON_True:
        return pb.append("true");
    case cJSON_NULL:
        return pb.append("null");
    case cJSON_Int:
        return printInt(item, pb);
    case cJSON_Double:
        return printDouble(item->doubleValue, pb);
    case cJSON_String:
        return printString(item->text, pb);
    case cJSON_Array:
        return printArray(item, depth, fmt, pb);
    case cJSON_Object:
        return printObject(item, depth, fmt, pb);
    default:
        return false;
    }
}

char *printRoot(const cJSON *item, bool fmt)
{
    if (!item)
        return nullptr;
    PrintBuffer pb;
    // Reserving nothing still guarantees an allocated buffer with one spare byte, so the copy
    // below has a valid source.
    if (!printValue(item, 0, fmt, pb) || !pb.reserve(0))
        return nullptr;
    // The result is a separate block of exactly the needed size, which the caller releases with
    // cJSON_free; the grown buffer goes away with pb.
    char *out = static_cast<char *>(cJSON_malloc(pb.len + 1));
    if (!out)
        return nullptr;
    memcpy(out, pb.buf, pb.len);
    out[pb.len] = '\0';
    return out;
}

// ---- list helpers -------------------------------------------------------

cJSON *childAt(const cJSON *array, int which)
{
    cJSON *c = array ? array->child : nullptr;
    while (c && which > 0) {
        c = c->next;
        --which;
    }
    return c;
}

// Linear search in which the first match wins. A lenient parse accepts repeated names, and only
// the first of them can be reached by name. Nodes without a name are passed over.
cJSON *childNamed(const cJSON *object, const char *name)
{
    if (!object || !name)
        return nullptr;
    cJSON *c = object->child;
    while (c && !(c->name && sameName(c->name, name)))
        c = c->next;
    return c;
}

// Takes c out of the parent's list without freeing it; c must be a child of that parent. Its own
// links are cleared last, since they are needed above, and they must be cleared because
// cJSON_Delete follows next and would free the remaining siblings too.
void unlink(cJSON *parent, cJSON *c)
{
    if (c->prev)
        c->prev->next = c->next;
    if (c->next)
        c->next->prev = c->prev;
    if (c == parent->child)
        parent->child = c->next;
    c->prev = c->next = nullptr;
}

// Puts item into the place of old, overwriting any links it had, and frees old. The links of old
// are cleared first so that deleting it does not run on into the rest of the list.
void replaceNode(cJSON *parent, cJSON *old, cJSON *item)
{
    item->next = old->next;
    item->prev = old->prev;
    if (item->next)
        item->next->prev = item;
    if (old == parent->child)
        parent->child = item;
    else if (item->prev)
        item->prev->next = item;
    old->next = old->prev = nullptr;
    cJSON_Delete(old);
}

// Makes a shallow copy that shares the text and children of the item, so the item must outlive it.
// The flag tells cJSON_Delete to leave the shared parts alone. The name is not shared, because a
// reference owns and frees its own.
cJSON *createReference(const cJSON *item)
{
    cJSON *ref = newItem();
    if (!ref)
        return nullptr;
    memcpy(ref, item, sizeof(cJSON));
    ref->name = nullptr;
    ref->type |= cJSON_IsReference;
    ref->next = ref->prev = nullptr;
    return ref;
}

// Builds an array from the nodes that make(i) returns, keeping the last one at hand so that no
// append has to walk the list. If one node cannot be made, the array and all nodes linked so far
// are freed. A count of zero or less gives an empty array.
template <typename Make>
cJSON *buildArray(int count, Make make)
{
    cJSON *array = cJSON_CreateArray();
    cJSON *prev = nullptr;
    for (int i = 0; array && i < count; ++i) {
        cJSON *n = make(i);
        if (!n) {
            cJSON_Delete(array);
            return nullptr;
        }
        if (prev) {
            prev->next = n;
            n->prev = prev;
        } else {
            array->child = n;
        }
        prev = n;
    }
    return array;
}

} // namespace

// Each hook falls back to the standard function on its own, and a null argument restores both.
// Setting just one is sound only if it works together with the standard counterpart.
void cJSON_InitHooks(cJSON_Hooks *hooks)
{
    cJSON_malloc = (hooks && hooks->malloc_fn) ? hooks->malloc_fn : malloc;
    cJSON_free = (hooks && hooks->free_fn) ? hooks->free_fn : free;
}

// Lenient reading: text after the first value is no error, and end tells the caller where it
// begins. For "1 2" it points at the 2; after a failure it points at the start of the text.
cJSON *cJSON_ParseWithEnd(const char *value, const char **end)
{
    ep = nullptr;
    if (end)
        *end = value;
    if (!value)
        return nullptr;
    cJSON *root = newItem();
    if (!root) {
        ep = value;
        return nullptr;
    }
    const char *after = parseValue(root, skip(value), 0);
    if (!after) {
        cJSON_Delete(root);
        return nullptr;
    }
    if (end)
        *end = skip(after);
    return root;
}

cJSON *cJSON_Parse(const char *value) { return cJSON_ParseWithEnd(value, nullptr); }

// Strict reading of one complete value: refuses trailing text, repeated names and numbers that
// cannot be represented. Returns null exactly when a reason has been recorded.
cJSON *cJSON_ParseReceived(const char *value, cJSON_Refusal *why)
{
    ep = nullptr;
    refusal = cJSON_Refusal::None;
    strictReading = true;
    cJSON *root = value ? newItem() : nullptr;
    const char *after = root ? parseValue(root, skip(value), 0) : nullptr;
    // Cleared as soon as the parse is over, whatever its result, so that a later cJSON_Parse on
    // this thread is lenient again.
    strictReading = false;
    if (after) {
        after = skip(after);
        if (*after)
            refuse(cJSON_Refusal::TrailingText, after);
    } else if (refusal == cJSON_Refusal::None) {
        // Plain syntax errors set only ep, so they get their reason here. A null text and a root
        // that could not be allocated also end up as Syntax.
        refuse(cJSON_Refusal::Syntax, ep ? ep : value);
    }
    if (refusal != cJSON_Refusal::None) {
        cJSON_Delete(root);
        root = nullptr;
    }
    if (why)
        *why = refusal;
    return root;
}

// Points into the text that was parsed, so it is usable only while the caller keeps that text.
// Null after a parse without error.
const char *cJSON_GetErrorPtr() { return ep; }

char *cJSON_Print(const cJSON *item) { return printRoot(item, true); }

char *cJSON_PrintUnformatted(const cJSON *item) { return printRoot(item, false); }

// Frees the node and all siblings after it, looping over the siblings and recursing only into
// children, so a long list does not deepen the stack. To delete a single node of a list, detach it
// first. Null is accepted.
void cJSON_Delete(cJSON *c)
{
    while (c) {
        cJSON *next = c->next;
        if (!(c->type & cJSON_IsReference)) {
            if (c->child)
                cJSON_Delete(c->child);
            if (c->text)
                cJSON_free(c->text);
        }
        // Outside the reference test because a reference has its own copy of the name.
        if (c->name)
            cJSON_free(c->name);
        cJSON_free(c);
        c = next;
    }
}

int cJSON_GetArraySize(const cJSON *array)
{
    int n = 0;
    for (const cJSON *c = array ? array->child : nullptr; c; c = c->next)
        ++n;
    return n;
}

cJSON *cJSON_GetArrayItem(const cJSON *array, int item) { return childAt(array, item); }

cJSON *cJSON_GetObjectItem(const cJSON *object, const char *name) { return childNamed(object, name); }

// Walks to the last child, so each append costs time in proportion to the list. The item must not
// be linked in another list, as its next pointer is kept as it is. On 0 it still belongs to the
// caller.
int cJSON_AddItemToArray(cJSON *array, cJSON *item)
{
    if (!array || !item)
        return 0;
    cJSON *c = array->child;
    if (!c) {
        array->child = item;
        return 1;
    }
    while (c->next)
        c = c->next;
    c->next = item;
    item->prev = c;
    return 1;
}

int cJSON_AddItemToArrayHead(cJSON *array, cJSON *item)
{
    if (!array || !item)
        return 0;
    item->prev = nullptr;
    item->next = array->child;
    if (array->child)
        array->child->prev = item;
    array->child = item;
    return 1;
}

// Does not look for an existing member of that name; a caller that wants names to be unique must
// check first.
int cJSON_AddItemToObject(cJSON *object, const char *name, cJSON *item)
{
    if (!object || !name || !item)
        return 0;
    // Copied before the old name is freed, because the argument may be that very name. A failed
    // copy also leaves the item unchanged.
    char *copy = copyText(name);
    if (!copy)
        return 0;
    if (item->name)
        cJSON_free(item->name);
    item->name = copy;
    return cJSON_AddItemToArray(object, item);
}

int cJSON_AddItemReferenceToArray(cJSON *array, cJSON *item)
{
    if (!array || !item)
        return 0;
    cJSON *ref = createReference(item);
    // Covers a failed createReference as well: the null is rejected here, and deleting null does
    // nothing.
    if (!cJSON_AddItemToArray(array, ref)) {
        cJSON_Delete(ref);
        return 0;
    }
    return 1;
}

int cJSON_AddItemReferenceToObject(cJSON *object, const char *name, cJSON *item)
{
    if (!object || !item)
        return 0;
    cJSON *ref = createReference(item);
    if (!cJSON_AddItemToObject(object, name, ref)) {
        cJSON_Delete(ref);
        return 0;
    }
    return 1;
}

// The detached node belongs to the caller, who has to delete it or add it elsewhere. An index past
// the end gives null and changes nothing.
cJSON *cJSON_DetachItemFromArray(cJSON *array, int which)
{
    cJSON *c = childAt(array, which);
    if (c)
        unlink(array, c);
    return c;
}

void cJSON_DeleteItemFromArray(cJSON *array, int which) { cJSON_Delete(cJSON_DetachItemFromArray(array, which)); }

cJSON *cJSON_DetachItemFromObject(cJSON *object, const char *name)
{
    cJSON *c = childNamed(object, name);
    if (c)
        unlink(object, c);
    return c;
}

void cJSON_DeleteItemFromObject(cJSON *object, const char *name)
{
    cJSON_Delete(cJSON_DetachItemFromObject(object, name));
}

int cJSON_ReplaceItemInArray(cJSON *array, int which, cJSON *newitem)
{
    cJSON *c = childAt(array, which);
    if (!c || !newitem)
        return 0;
    replaceNode(array, c, newitem);
    return 1;
}

int cJSON_ReplaceItemInObject(cJSON *object, const char *name, cJSON *newitem)
{
    cJSON *c = childNamed(object, name);
    if (!c || !newitem)
        return 0;
    // Copied before the replacement, since the argument may point into the old member that
    // replaceNode frees. The new member takes the caller's spelling: replacing "id" under the name
    // "ID" leaves a member called "ID".
    char *copy = copyText(name);
    if (!copy)
        return 0;
    if (newitem->name)
        cJSON_free(newitem->name);
    newitem->name = copy;
    replaceNode(object, c, newitem);
    return 1;
}

cJSON *cJSON_CreateNull()
{
    cJSON *item = newItem();
    if (item)
        item->type = cJSON_NULL;
    return item;
}

cJSON *cJSON_CreateTrue() { return cJSON_CreateBool(1); }

cJSON *cJSON_CreateFalse() { return cJSON_CreateBool(0); }

cJSON *cJSON_CreateBool(int b)
{
    cJSON *item = newItem();
    if (item) {
        item->type = b ? cJSON_True : cJSON_False;
        item->intValue = b ? 1 : 0;
    }
    return item;
}

// For a sign of -1, num must hold the two's complement pattern of the signed value, just as
// parseNumber stores it; otherwise it is a plain unsigned number.
cJSON *cJSON_CreateInt(uint64_t num, int sign)
{
    cJSON *item = newItem();
    if (item) {
        item->type = cJSON_Int;
        item->intValue = num;
        item->sign = sign;
        // The double twin follows the sign, as a parsed Int's does.
        item->doubleValue = sign == -1 ? static_cast<double>(static_cast<int64_t>(num)) : static_cast<double>(num);
    }
    return item;
}

// The integer twin is clamped, not wrapped: -2.5 gives 0 there. The printer uses only the double
// and ignores the sign field.
cJSON *cJSON_CreateDouble(double num, int sign)
{
    cJSON *item = newItem();
    if (item) {
        item->type = cJSON_Double;
        item->doubleValue = num;
        item->intValue = doubleToU64(num);
        item->sign = sign;
    }
    return item;
}

cJSON *cJSON_CreateString(const char *string)
{
    cJSON *item = newItem();
    if (!item)
        return nullptr;
    item->type = cJSON_String;
    // A null argument becomes an empty text, so a String node made here always has a text.
    item->text = copyText(string ? string : "");
    if (!item->text) {
        cJSON_free(item);
        return nullptr;
    }
    return item;
}

cJSON *cJSON_CreateArray()
{
    cJSON *item = newItem();
    if (item)
        item->type = cJSON_Array;
    return item;
}

cJSON *cJSON_CreateObject()
{
    cJSON *item = newItem();
    if (item)
        item->type = cJSON_Object;
    return item;
}

cJSON *cJSON_CreateIntArray(const int *numbers, int count)
{
    return buildArray(count, [numbers](int i) {
        // Widening through int64_t extends the sign before the value becomes unsigned. All
        // elements get sign -1, positive ones too, because it only means that the bits are read as
        // signed: 7 prints as 7 and -7 as -7.
        return cJSON_CreateInt(static_cast<uint64_t>(static_cast<int64_t>(numbers[i])), -1);
    });
}

cJSON *cJSON_CreateFloatArray(const float *numbers, int count)
{
    return buildArray(count, [numbers](int i) { return cJSON_CreateDouble(numbers[i], -1); });
}

cJSON *cJSON_CreateDoubleArray(const double *numbers, int count)
{
    return buildArray(count, [numbers](int i) { return cJSON_CreateDouble(numbers[i], -1); });
}

cJSON *cJSON_CreateStringArray(const char *const *strings, int count)
{
    // Each text is copied, so the caller's strings need not outlive the call; a null entry becomes
    // an empty String.
    return buildArray(count, [strings](int i) { return cJSON_CreateString(strings[i]); });
}
