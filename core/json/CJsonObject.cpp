/*
 * Wraps a cJSON tree as a document that owns its tree or refers to a node inside another
 * document's tree. Reads look a node up and convert it; adds and replaces go through shared
 * templates that check the held type, build a node and attach it. Whole documents are copied by
 * printing and parsing again, so a copy shares no nodes with its source. The children that
 * operator[] hands out are cached and stand for nodes of this tree; a change of the tree drops
 * them, and references taken before it must not be used afterwards.
 */
#include "json/CJsonObject.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ocpp {

namespace {

// Only the low byte tells the type; masking keeps flag bits above it out of the comparisons.
int typeOf(const cJSON *node) { return node->type & 255; }

// Owns a printed text of the tree until it has been copied.
struct PrintedText {
    char *text;
    explicit PrintedText(char *t) : text(t) {}
    ~PrintedText() { cJSON_free(text); }
    PrintedText(const PrintedText &) = delete;
    PrintedText &operator=(const PrintedText &) = delete;
    // A null text, from a print that failed, reads as empty.
    std::string str() const { return text ? std::string(text) : std::string(); }
};

// A number read into an integer type: an Int as it is, a Double truncated
// toward zero. False, and nothing written, when the value does not fit the
// type (NaN never does): a number outside its field is refused, never wrapped
// or cut to the field's limits.
template <typename T>
bool readInteger(const cJSON *n, T &v)
{
    using Limits = std::numeric_limits<T>;
    if (typeOf(n) == cJSON_Int) {
        // sign -1 means that the 64 bits of intValue hold a signed number; otherwise they are read
        // as unsigned.
        if (n->sign == -1) {
            const int64_t s = static_cast<int64_t>(n->intValue);
            // The two halves are tested apart so that no negative number is compared as unsigned.
            // Reading -1 into an unsigned int fails in the first half, 3000000000 into an int in
            // the second, as it is above 2147483647.
            if (s < 0 ? (!Limits::is_signed || s < static_cast<int64_t>(Limits::min()))
                      : static_cast<uint64_t>(s) > static_cast<uint64_t>(Limits::max()))
                return false;
            v = static_cast<T>(s);
        } else {
            if (n->intValue > static_cast<uint64_t>(Limits::max()))
                return false;
            v = static_cast<T>(n->intValue);
        }
        return true;
    }
    // Texts and booleans are not converted: "5" in quotes is no integer here.
    if (typeOf(n) != cJSON_Double || std::isnan(n->doubleValue))
        return false;
    // The fraction goes before the range is tested, so -0.9 is accepted as 0 by an unsigned type.
    // Infinity fails the test below.
    const long double t = std::trunc(static_cast<long double>(n->doubleValue));
    if (t < static_cast<long double>(Limits::min()) || t > static_cast<long double>(Limits::max()))
        return false;
    v = static_cast<T>(t);
    return true;
}

// An Int as a floating value; a signed Int keeps its sign.
double intAsDouble(const cJSON *n)
{
    // Without the cast to int64_t a stored -1 would come out as about 1.8e19.
    return n->sign == -1 ? static_cast<double>(static_cast<int64_t>(n->intValue)) : static_cast<double>(n->intValue);
}

// Accepts string nodes only; a number is not turned into text here, unlike in nodeText.
bool readValue(const cJSON *n, std::string &v)
{
    if (typeOf(n) != cJSON_String)
        return false;
    v = n->text ? n->text : "";
    return true;
}

bool readValue(const cJSON *n, int &v) { return readInteger(n, v); }
bool readValue(const cJSON *n, unsigned int &v) { return readInteger(n, v); }
bool readValue(const cJSON *n, long long &v) { return readInteger(n, v); }
bool readValue(const cJSON *n, unsigned long long &v) { return readInteger(n, v); }

// Only true and false count; the numbers 0 and 1 are refused and v keeps its value.
bool readValue(const cJSON *n, bool &v)
{
    if (typeOf(n) != cJSON_True && typeOf(n) != cJSON_False)
        return false;
    v = typeOf(n) == cJSON_True;
    return true;
}

// Takes both kinds of number, so 5 and 5.0 read alike. Integers beyond 2^53 may be rounded.
bool readValue(const cJSON *n, double &v)
{
    if (typeOf(n) == cJSON_Double)
        v = n->doubleValue;
    else if (typeOf(n) == cJSON_Int)
        v = intAsDouble(n);
    else
        return false;
    return true;
}

bool readValue(const cJSON *n, float &v)
{
    double d;
    if (!readValue(n, d))
        return false;
    // Converting a finite double beyond float's range is undefined in C++, so such a value is set
    // to infinity with its sign: 1e39 gives infinity, -1e39 minus infinity. NaN and infinities
    // take the plain cast.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        v = d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    else
        v = static_cast<float>(d);
    return true;
}

// The text behind operator(). A missing node, a JSON null, an Object and an Array all give an
// empty string, so the caller cannot tell them apart from an empty text.
std::string nodeText(const cJSON *n)
{
    if (!n)
        return std::string();
    switch (typeOf(n)) {
    case cJSON_False:
        return "false";
    case cJSON_True:
        return "true";
    case cJSON_Int:
        return PrintedText(cJSON_PrintUnformatted(n)).str();
    case cJSON_Double: {
        const double d = n->doubleValue;
        const double mag = std::fabs(d);
        // Values in this range print as 1.5 -> "1.500000"; others take an exponent, 2e9 ->
        // "2.000000e+09". Zero lies below the range and gives "0.000000e+00".
        const bool fixed = mag >= 0.000001 && mag <= 1000000000.0;
        char buf[64];
        // to_chars uses the point as decimal sign whatever the locale and writes no closing NUL,
        // hence the string made from the range up to res.ptr.
        const auto res = std::to_chars(buf, buf + sizeof buf, d,
                                       fixed ? std::chars_format::fixed : std::chars_format::scientific, 6);
        return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
    }
    case cJSON_String:
        return n->text ? n->text : "";
    default:
        return std::string();
    }
}

// Widening to int64_t first extends the sign, so -1 sets all 64 bits and readInteger gets -1 back.
// The sign argument must fit the type: -1 for signed values, 1 for unsigned ones.
cJSON *makeInt(int v) { return cJSON_CreateInt(static_cast<uint64_t>(static_cast<int64_t>(v)), -1); }
cJSON *makeInt(unsigned int v) { return cJSON_CreateInt(v, 1); }
cJSON *makeInt(long long v) { return cJSON_CreateInt(static_cast<uint64_t>(v), -1); }
cJSON *makeInt(unsigned long long v) { return cJSON_CreateInt(v, 1); }

// An array element of a value: the integers as makeInt makes them.
cJSON *makeElement(const std::string &v) { return cJSON_CreateString(v.c_str()); }
// One overload per type lets addElement choose the node by the type of its value.
cJSON *makeElement(int v) { return makeInt(v); }
cJSON *makeElement(unsigned int v) { return makeInt(v); }
cJSON *makeElement(long long v) { return makeInt(v); }
cJSON *makeElement(unsigned long long v) { return makeInt(v); }
cJSON *makeElement(float v) { return cJSON_CreateDouble(static_cast<double>(v), -1); }
cJSON *makeElement(double v) { return cJSON_CreateDouble(v, -1); }

} // namespace

// ---- construction, content and text ---------------------------------------

CJsonObject::CJsonObject() = default;

// A constructor cannot return the failure: after a bad text the document is empty and errorText
// says where parsing stopped.
CJsonObject::CJsonObject(const std::string &strJson) { parse(strJson); }

// The copy owns a tree of its own, even when `other` only refers to a node of another document.
CJsonObject::CJsonObject(const CJsonObject &other)
{
    if (!other.isEmpty())
        parse(other.toString());
}

CJsonObject::CJsonObject(const CJsonObject *other)
{
    if (other && !other->isEmpty())
        parse(other->toString());
}

// Does not take the node over: clear() lets go of it without deleting it, so the tree it belongs
// to must outlive this document.
CJsonObject::CJsonObject(cJSON *node) : refNode(node), traverseCursor(node) {}

CJsonObject::~CJsonObject() { clear(); }

CJsonObject &CJsonObject::operator=(const CJsonObject &other)
{
    if (this == &other)
        return *this;
    // Printed before clear(), because `other` may be a cached child of this document, as in doc =
    // doc["a"], and would be destroyed with the cache. A document that referred to a node owns a
    // separate tree afterwards; the tree it referred to is not changed.
    const std::string text = other.toString();
    clear();
    if (!text.empty())
        parse(text);
    return *this;
}

// Compares the printed texts, so the order of members counts: {"a":1,"b":2} and {"b":2,"a":1} are
// not equal.
bool CJsonObject::operator==(const CJsonObject &other) const { return toString() == other.toString(); }

// The former content is dropped first, so a failed parse leaves the document empty. errorText is
// not reset on success; go by the return value.
bool CJsonObject::parse(const std::string &strJson)
{
    clear();
    ownTree = cJSON_Parse(strJson.c_str());
    if (!ownTree) {
        const char *at = cJSON_GetErrorPtr();
        errorText = std::string("prase json string error at ") + (at ? at : "");
        return false;
    }
    traverseCursor = ownTree;
    return true;
}

// Only an owned tree is deleted; a referred node stays with its owner. Children handed out by
// operator[] are destroyed here as well.
void CJsonObject::clear()
{
    refNode = nullptr;
    traverseCursor = nullptr;
    if (ownTree) {
        cJSON_Delete(ownTree);
        ownTree = nullptr;
    }
    childByIndex.clear();
    childByKey.clear();
}

bool CJsonObject::isEmpty() const { return held() == nullptr; }

bool CJsonObject::isArray() const { return heldOfType(cJSON_Array) != nullptr; }

std::string CJsonObject::toString() const
{
    const cJSON *h = held();
    return h ? PrintedText(cJSON_PrintUnformatted(h)).str() : std::string();
}

std::string CJsonObject::toFormattedString() const
{
    const cJSON *h = held();
    return h ? PrintedText(cJSON_Print(h)).str() : std::string();
}

// Gives null both for an empty document and for one of another type, which is how the look-ups
// below treat a wrong kind of document as a missing item.
cJSON *CJsonObject::heldOfType(int type) const
{
    cJSON *h = held();
    return (h && typeOf(h) == type) ? h : nullptr;
}

// The node returned is attached to nothing and belongs to the caller. The text of an empty
// document is empty and does not parse, so adding or replacing with an empty document fails.
cJSON *CJsonObject::parseCopy(const std::string &text)
{
    cJSON *node = cJSON_Parse(text.c_str());
    if (!node) {
        const char *at = cJSON_GetErrorPtr();
        errorText = std::string("prase json string error at ") + (at ? at : "");
    }
    return node;
}

// ---- caches ----------------------------------------------------------------

// The cache matches keys as member look-up does (ASCII letter case ignored,
// the name ending at a NUL), so "a" and "A" are one child, never two
// documents standing for the same node.
std::string CJsonObject::cacheKey(const std::string &key)
{
    std::string folded(key.c_str());
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Every change of the held Object or Array drops the cached children: an
// insertion shifts the elements under them and a removal or replacement frees
// the nodes they stand for.
void CJsonObject::dropChildren()
{
    // The cache owns the child documents, so this ends the life of every reference that operator[]
    // gave out.
    childByIndex.clear();
    childByKey.clear();
}

// Must run before the node is freed, or getKey would step on from a dead node. The cursor goes
// back to the container, so the traversal starts over.
void CJsonObject::forgetCursor(const cJSON *removed)
{
    if (traverseCursor == removed)
        traverseCursor = held();
}

// ---- Object access ---------------------------------------------------------

bool CJsonObject::getKey(std::string &key)
{
    cJSON *h = heldOfType(cJSON_Object);
    if (!h || !traverseCursor)
        return false;
    // A cursor on the container itself means "before the first member". For {"a":1,"b":2} the
    // calls give "a", "b", then false; the cursor is then null and further calls fail until
    // resetTraversing().
    traverseCursor = (traverseCursor == h) ? h->child : traverseCursor->next;
    if (!traverseCursor)
        return false;
    key = traverseCursor->name ? traverseCursor->name : "";
    return true;
}

void CJsonObject::resetTraversing() { traverseCursor = held(); }

// A missing key yields an empty document that is linked to nothing: what is added to it does not
// appear in this tree.
CJsonObject &CJsonObject::operator[](const std::string &key)
{
    const std::string folded = cacheKey(key);
    auto it = childByKey.find(folded);
    if (it != childByKey.end())
        return *it->second;
    cJSON *node = cJSON_GetObjectItem(heldOfType(cJSON_Object), key.c_str());
    auto child = node ? std::make_unique<CJsonObject>(node) : std::make_unique<CJsonObject>();
    CJsonObject &ref = *child;
    // Empty results are cached too. A later add drops the cache, so the next look-up finds the new
    // member.
    childByKey.emplace(folded, std::move(child));
    return ref;
}

// Reads straight from the tree and neither uses nor fills the cache of children.
std::string CJsonObject::operator()(const std::string &key) const
{
    return nodeText(cJSON_GetObjectItem(heldOfType(cJSON_Object), key.c_str()));
}

bool CJsonObject::get(const std::string &key, CJsonObject &value) const
{
    const cJSON *n = cJSON_GetObjectItem(heldOfType(cJSON_Object), key.c_str());
    if (!n)
        return false;
    // `value` receives a tree of its own, so changing it leaves this document alone. It keeps its
    // old content when the key is missing.
    const std::string text = PrintedText(cJSON_Print(n)).str();
    return value.parse(text);
}

// `value` is written only on success, so a caller may set a default first and ignore the result.
#define TCU_JSON_GET_BY_KEY(T)                                                                                         \
    bool CJsonObject::get(const std::string &key, T &value) const                                                      \
    {                                                                                                                  \
        const cJSON *n = cJSON_GetObjectItem(heldOfType(cJSON_Object), key.c_str());                                   \
        return n && readValue(n, value);                                                                               \
    }
TCU_JSON_GET_BY_KEY(std::string)
TCU_JSON_GET_BY_KEY(int)
TCU_JSON_GET_BY_KEY(unsigned int)
TCU_JSON_GET_BY_KEY(long long)
TCU_JSON_GET_BY_KEY(unsigned long long)
TCU_JSON_GET_BY_KEY(bool)
TCU_JSON_GET_BY_KEY(float)
TCU_JSON_GET_BY_KEY(double)
#undef TCU_JSON_GET_BY_KEY

bool CJsonObject::isNull(const std::string &key) const
{
    // A missing key is not null: it gives false, like a member with a value.
    const cJSON *n = cJSON_GetObjectItem(heldOfType(cJSON_Object), key.c_str());
    return n && typeOf(n) == cJSON_NULL;
}

// The shared body of the keyed adds. `make` is called only after the target has proved to be an
// Object without that key, so a refused add has no node to free.
template <typename Make>
bool CJsonObject::addByKey(const std::string &key, Make make, const char *createError)
{
    cJSON *h = held();
    // The first keyed add turns an empty document into an Object. It remains an empty Object when
    // `make` fails afterwards.
    if (!h) {
        ownTree = cJSON_CreateObject();
        if (!ownTree) {
            errorText = "json data is null!";
            return false;
        }
        traverseCursor = ownTree;
        h = ownTree;
    }
    if (typeOf(h) != cJSON_Object) {
        errorText = "not a json object! json array?";
        return false;
    }
    // An existing member is not overwritten; that is what replace is for. The look-up ignores
    // letter case, so "ID" is refused beside "id".
    if (cJSON_GetObjectItem(h, key.c_str())) {
        errorText = "key exists!";
        return false;
    }
    cJSON *node = make();
    if (!node) {
        // Without a message of its own the add leaves errorText alone, which keeps the one
        // parseCopy has set.
        if (createError)
            errorText = createError;
        return false;
    }
    if (!cJSON_AddItemToObject(h, key.c_str(), node)) {
        // The node was not attached, so it still belongs to this call.
        cJSON_Delete(node);
        return false;
    }
    dropChildren();
    // An add restarts a traversal: the next getKey gives the first member again.
    traverseCursor = h;
    return cJSON_GetObjectItem(h, key.c_str()) != nullptr;
}

bool CJsonObject::add(const std::string &key, const CJsonObject &value)
{
    // Printed before the tree is touched, so a document can be added to itself: the member holds
    // its content from before the add.
    const std::string text = value.toString();
    return addByKey(
        key, [&] { return parseCopy(text); }, nullptr);
}

bool CJsonObject::add(const std::string &key, const std::string &value)
{
    return addByKey(
        key, [&] { return cJSON_CreateString(value.c_str()); }, nullptr);
}

bool CJsonObject::add(const std::string &key, int value)
{
    return addByKey(
        key, [&] { return makeInt(value); }, nullptr);
}

bool CJsonObject::add(const std::string &key, unsigned int value)
{
    return addByKey(
        key, [&] { return makeInt(value); }, nullptr);
}

bool CJsonObject::add(const std::string &key, long long value)
{
    return addByKey(
        key, [&] { return makeInt(value); }, nullptr);
}

bool CJsonObject::add(const std::string &key, unsigned long long value)
{
    return addByKey(
        key, [&] { return makeInt(value); }, nullptr);
}

// The unnamed last parameter is not read.
bool CJsonObject::add(const std::string &key, bool value, bool)
{
    return addByKey(
        key, [&] { return cJSON_CreateBool(value); }, nullptr);
}

bool CJsonObject::add(const std::string &key, float value)
{
    return addByKey(
        key, [&] { return cJSON_CreateDouble(static_cast<double>(value), -1); }, nullptr);
}

bool CJsonObject::add(const std::string &key, double value)
{
    return addByKey(
        key, [&] { return cJSON_CreateDouble(value, -1); }, nullptr);
}

bool CJsonObject::addNull(const std::string &key)
{
    return addByKey(
        key, [] { return cJSON_CreateNull(); }, nullptr);
}

bool CJsonObject::addEmptySubArray(const std::string &key)
{
    return addByKey(
        key, [] { return cJSON_CreateArray(); }, "create sub empty array error!");
}

bool CJsonObject::addEmptySubObject(const std::string &key)
{
    return addByKey(
        key, [] { return cJSON_CreateObject(); }, "create sub empty object error!");
}

// A missing key gives false and leaves cache and cursor as they are.
bool CJsonObject::del(const std::string &key)
{
    cJSON *h = heldOfType(cJSON_Object);
    cJSON *n = cJSON_GetObjectItem(h, key.c_str());
    if (!n)
        return false;
    // Cache and cursor may point at the node or below it, so both are cleared before it is freed.
    dropChildren();
    forgetCursor(n);
    cJSON_Delete(cJSON_DetachItemFromObject(h, key.c_str()));
    return true;
}

// The shared body of the keyed replaces. It creates neither a document nor a member: a missing key
// gives false without an errorText.
template <typename Make>
bool CJsonObject::replaceByKey(const std::string &key, Make make)
{
    cJSON *h = held();
    if (h && typeOf(h) != cJSON_Object) {
        errorText = "not a json object! json array?";
        return false;
    }
    cJSON *old = cJSON_GetObjectItem(h, key.c_str());
    if (!old)
        return false;
    // Made before anything is changed, so a failure here leaves the old member, the cached
    // children and the cursor intact.
    cJSON *node = make();
    if (!node)
        return false;
    dropChildren();
    forgetCursor(old);
    if (!cJSON_ReplaceItemInObject(h, key.c_str(), node)) {
        cJSON_Delete(node);
        return false;
    }
    return true;
}

bool CJsonObject::replace(const std::string &key, const CJsonObject &value)
{
    // The text is a copy apart from the tree, so `value` may be the very member that is being
    // replaced.
    const std::string text = value.toString();
    return replaceByKey(key, [&] { return parseCopy(text); });
}

bool CJsonObject::replace(const std::string &key, const std::string &value)
{
    return replaceByKey(key, [&] { return cJSON_CreateString(value.c_str()); });
}

bool CJsonObject::replace(const std::string &key, int value)
{
    return replaceByKey(key, [&] { return makeInt(value); });
}

bool CJsonObject::replace(const std::string &key, unsigned int value)
{
    return replaceByKey(key, [&] { return makeInt(value); });
}

bool CJsonObject::replace(const std::string &key, long long value)
{
    return replaceByKey(key, [&] { return makeInt(value); });
}

bool CJsonObject::replace(const std::string &key, unsigned long long value)
{
    return replaceByKey(key, [&] { return makeInt(value); });
}

bool CJsonObject::replace(const std::string &key, bool value, bool)
{
    return replaceByKey(key, [&] { return cJSON_CreateBool(value); });
}

bool CJsonObject::replace(const std::string &key, float value)
{
    return replaceByKey(key, [&] { return cJSON_CreateDouble(static_cast<double>(value), -1); });
}

bool CJsonObject::replace(const std::string &key, double value)
{
    return replaceByKey(key, [&] { return cJSON_CreateDouble(value, -1); });
}

// The member stays, now as a JSON null, and isNull(key) is true for it; del would remove it.
bool CJsonObject::replaceWithNull(const std::string &key)
{
    return replaceByKey(key, [] { return cJSON_CreateNull(); });
}

// ---- Array access ----------------------------------------------------------

int CJsonObject::getArraySize() const { return cJSON_GetArraySize(heldOfType(cJSON_Array)); }

// An index outside the Array, or a document that is no Array, gives an empty document that is
// cached like a found one.
CJsonObject &CJsonObject::operator[](unsigned int index)
{
    auto it = childByIndex.find(index);
    if (it != childByIndex.end())
        return *it->second;
    cJSON *node = nullptr;
    // A larger index would turn negative in the cast to int.
    if (index <= static_cast<unsigned int>(std::numeric_limits<int>::max()))
        node = cJSON_GetArrayItem(heldOfType(cJSON_Array), static_cast<int>(index));
    auto child = node ? std::make_unique<CJsonObject>(node) : std::make_unique<CJsonObject>();
    CJsonObject &ref = *child;
    childByIndex.emplace(index, std::move(child));
    return ref;
}

std::string CJsonObject::operator()(unsigned int index) const
{
    if (index > static_cast<unsigned int>(std::numeric_limits<int>::max()))
        return std::string();
    return nodeText(cJSON_GetArrayItem(heldOfType(cJSON_Array), static_cast<int>(index)));
}

bool CJsonObject::get(int index, CJsonObject &value) const
{
    const cJSON *n = cJSON_GetArrayItem(heldOfType(cJSON_Array), index);
    if (!n)
        return false;
    const std::string text = PrintedText(cJSON_Print(n)).str();
    return value.parse(text);
}

// Same contract as by key: false, and `value` untouched, for a missing element or one of another
// type.
#define TCU_JSON_GET_BY_INDEX(T)                                                                                       \
    bool CJsonObject::get(int index, T &value) const                                                                   \
    {                                                                                                                  \
        const cJSON *n = cJSON_GetArrayItem(heldOfType(cJSON_Array), index);                                           \
        return n && readValue(n, value);                                                                               \
    }
TCU_JSON_GET_BY_INDEX(std::string)
TCU_JSON_GET_BY_INDEX(int)
TCU_JSON_GET_BY_INDEX(unsigned int)
TCU_JSON_GET_BY_INDEX(long long)
TCU_JSON_GET_BY_INDEX(unsigned long long)
TCU_JSON_GET_BY_INDEX(bool)
TCU_JSON_GET_BY_INDEX(float)
TCU_JSON_GET_BY_INDEX(double)
#undef TCU_JSON_GET_BY_INDEX

bool CJsonObject::isNull(int index) const
{
    const cJSON *n = cJSON_GetArrayItem(heldOfType(cJSON_Array), index);
    return n && typeOf(n) == cJSON_NULL;
}

// The shared body of the Array adds. An empty document becomes an Array on the first one, so
// whether the first add has a key decides the kind of document for good until it is cleared or
// parsed anew.
template <typename Make>
bool CJsonObject::addToArray(Make make, bool atHead)
{
    cJSON *h = held();
    if (!h) {
        ownTree = cJSON_CreateArray();
        if (!ownTree) {
            errorText = "json data is null!";
            return false;
        }
        traverseCursor = ownTree;
        h = ownTree;
    }
    if (typeOf(h) != cJSON_Array) {
        errorText = "not a json array! json object?";
        return false;
    }
    // Kept to confirm at the end that the Array has really grown.
    const int before = cJSON_GetArraySize(h);
    cJSON *node = make();
    if (!node)
        return false;
    if (!(atHead ? cJSON_AddItemToArrayHead(h, node) : cJSON_AddItemToArray(h, node))) {
        cJSON_Delete(node);
        return false;
    }
    // After an insertion at the head, a child cached for index 0 would stand for the element that
    // is now at index 1.
    dropChildren();
    return cJSON_GetArraySize(h) > before;
}

bool CJsonObject::addBool(bool value, bool, bool atHead)
{
    return addToArray([&] { return cJSON_CreateBool(value); }, atHead);
}

// makeElement has no overload for documents; for those the compiler prefers the plain overload
// that follows.
template <typename T>
bool CJsonObject::addElement(const T &value, bool atHead)
{
    return addToArray([&] { return makeElement(value); }, atHead);
}

bool CJsonObject::addElement(const CJsonObject &value, bool atHead)
{
    // Printed first, so an Array can be added to itself as an element.
    const std::string text = value.toString();
    return addToArray([&] { return parseCopy(text); }, atHead);
}

// Each value type appends (add) or inserts first (addAsFirst) the same way.
#define TCU_JSON_ADD_ELEMENT(T)                                                                                        \
    bool CJsonObject::add(T value) { return addElement(value, false); }                                                \
    bool CJsonObject::addAsFirst(T value) { return addElement(value, true); }
// Has no line for bool: those elements go through addBool.
TCU_JSON_ADD_ELEMENT(const CJsonObject &)
TCU_JSON_ADD_ELEMENT(const std::string &)
TCU_JSON_ADD_ELEMENT(int)
TCU_JSON_ADD_ELEMENT(unsigned int)
TCU_JSON_ADD_ELEMENT(long long)
TCU_JSON_ADD_ELEMENT(unsigned long long)
TCU_JSON_ADD_ELEMENT(float)
TCU_JSON_ADD_ELEMENT(double)
#undef TCU_JSON_ADD_ELEMENT

bool CJsonObject::addNull()
{
    return addToArray([] { return cJSON_CreateNull(); }, false);
}
bool CJsonObject::addNullAsFirst()
{
    return addToArray([] { return cJSON_CreateNull(); }, true);
}

// Later elements move down by one: after del(1) on [10,20,30], index 1 holds 30. A loop that
// deletes should therefore run from the end.
bool CJsonObject::del(int index)
{
    cJSON *h = heldOfType(cJSON_Array);
    cJSON *n = cJSON_GetArrayItem(h, index);
    if (!n)
        return false;
    dropChildren();
    forgetCursor(n);
    cJSON_DeleteItemFromArray(h, index);
    return true;
}

// The indexed counterpart of replaceByKey: it does not extend the Array, so an index without an
// element gives false, and the other elements keep their places.
template <typename Make>
bool CJsonObject::replaceByIndex(int index, Make make)
{
    cJSON *h = held();
    if (h && typeOf(h) != cJSON_Array) {
        errorText = "not a json array! json object?";
        return false;
    }
    cJSON *old = cJSON_GetArrayItem(h, index);
    if (!old)
        return false;
    // As with keys, the new node must exist before cache, cursor or old element are touched.
    cJSON *node = make();
    if (!node)
        return false;
    dropChildren();
    forgetCursor(old);
    if (!cJSON_ReplaceItemInArray(h, index, node)) {
        // Not taken over by the Array, so freed here; the cache is already dropped and simply
        // fills again.
        cJSON_Delete(node);
        return false;
    }
    return true;
}

bool CJsonObject::replace(int index, const CJsonObject &value)
{
    const std::string text = value.toString();
    return replaceByIndex(index, [&] { return parseCopy(text); });
}

bool CJsonObject::replace(int index, const std::string &value)
{
    return replaceByIndex(index, [&] { return cJSON_CreateString(value.c_str()); });
}

bool CJsonObject::replace(int index, int value)
{
    return replaceByIndex(index, [&] { return makeInt(value); });
}

bool CJsonObject::replace(int index, unsigned int value)
{
    return replaceByIndex(index, [&] { return makeInt(value); });
}

bool CJsonObject::replace(int index, long long value)
{
    return replaceByIndex(index, [&] { return makeInt(value); });
}

bool CJsonObject::replace(int index, unsigned long long value)
{
    return replaceByIndex(index, [&] { return makeInt(value); });
}

bool CJsonObject::replace(int index, bool value, bool)
{
    return replaceByIndex(index, [&] { return cJSON_CreateBool(value); });
}

bool CJsonObject::replace(int index, float value)
{
    return replaceByIndex(index, [&] { return cJSON_CreateDouble(static_cast<double>(value), -1); });
}

bool CJsonObject::replace(int index, double value)
{
    return replaceByIndex(index, [&] { return cJSON_CreateDouble(value, -1); });
}

// The element keeps its place and still counts in getArraySize(); the typed get calls refuse it
// from then on.
bool CJsonObject::replaceWithNull(int index)
{
    return replaceByIndex(index, [] { return cJSON_CreateNull(); });
}

} // namespace ocpp
