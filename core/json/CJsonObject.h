// JSON document over the cJSON tree: typed reads and writes of members and
// elements, child documents that write through to their parent, deep copies
// by printing and re-parsing, and the text of the last failure.
//
// Writes into an Object never replace an existing member. A child obtained
// with operator[] is cached in the parent and stands for the parent's node
// without copying it; it must not be kept longer than the parent, nor past a
// change of the parent's members or elements, which drops every cached child.
#pragma once

#include "json/cJSON.h"

#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace ocpp {

class CJsonObject {
public:
    CJsonObject();
    CJsonObject(const std::string &strJson);
    CJsonObject(const CJsonObject &other);
    explicit CJsonObject(const CJsonObject *other);
    explicit CJsonObject(cJSON *node);
    virtual ~CJsonObject();

    CJsonObject &operator=(const CJsonObject &other);
    bool operator==(const CJsonObject &other) const;

    bool parse(const std::string &strJson);
    void clear();
    bool isEmpty() const;
    bool isArray() const;
    std::string toString() const;
    std::string toFormattedString() const;
    const std::string &getErrMsg() const { return errorText; }

    // ---- Object access by key (letter case of the key ignored) ----------
    bool getKey(std::string &key);
    void resetTraversing();
    CJsonObject &operator[](const std::string &key);
    std::string operator()(const std::string &key) const;

    // Reads leave the value untouched and return false when the member is
    // missing or of another type; an integer read also when the number does
    // not fit the type (it is never wrapped or cut to the type's limits).
    bool get(const std::string &key, CJsonObject &value) const;
    bool get(const std::string &key, std::string &value) const;
    bool get(const std::string &key, int &value) const;
    bool get(const std::string &key, unsigned int &value) const;
    bool get(const std::string &key, long long &value) const;
    bool get(const std::string &key, unsigned long long &value) const;
    bool get(const std::string &key, bool &value) const;
    bool get(const std::string &key, float &value) const;
    bool get(const std::string &key, double &value) const;
    bool isNull(const std::string &key) const;

    bool add(const std::string &key, const CJsonObject &value);
    bool add(const std::string &key, const std::string &value);
    bool add(const std::string &key, int value);
    bool add(const std::string &key, unsigned int value);
    bool add(const std::string &key, long long value);
    bool add(const std::string &key, unsigned long long value);
    bool add(const std::string &key, bool value, bool boolOverload);
    bool add(const std::string &key, float value);
    bool add(const std::string &key, double value);
    bool addNull(const std::string &key);
    bool addEmptySubArray(const std::string &key);
    bool addEmptySubObject(const std::string &key);
    bool del(const std::string &key);

    bool replace(const std::string &key, const CJsonObject &value);
    bool replace(const std::string &key, const std::string &value);
    bool replace(const std::string &key, int value);
    bool replace(const std::string &key, unsigned int value);
    bool replace(const std::string &key, long long value);
    bool replace(const std::string &key, unsigned long long value);
    bool replace(const std::string &key, bool value, bool boolOverload);
    bool replace(const std::string &key, float value);
    bool replace(const std::string &key, double value);
    bool replaceWithNull(const std::string &key);

    // ---- Array access by index ------------------------------------------
    int getArraySize() const;
    CJsonObject &operator[](unsigned int index);
    std::string operator()(unsigned int index) const;

    bool get(int index, CJsonObject &value) const;
    bool get(int index, std::string &value) const;
    bool get(int index, int &value) const;
    bool get(int index, unsigned int &value) const;
    bool get(int index, long long &value) const;
    bool get(int index, unsigned long long &value) const;
    bool get(int index, bool &value) const;
    bool get(int index, float &value) const;
    bool get(int index, double &value) const;
    bool isNull(int index) const;

    bool add(const CJsonObject &value);
    bool add(const std::string &value);
    bool add(int value);
    bool add(unsigned int value);
    bool add(long long value);
    bool add(unsigned long long value);
    // A template so that add("key", 1) never competes with this form.
    template <typename B, typename = std::enable_if_t<std::is_same_v<B, bool>>>
    bool add(B value, B boolOverload)
    {
        return addBool(value, boolOverload, false);
    }
    bool add(float value);
    bool add(double value);
    bool addNull();

    bool addAsFirst(const CJsonObject &value);
    bool addAsFirst(const std::string &value);
    bool addAsFirst(int value);
    bool addAsFirst(unsigned int value);
    bool addAsFirst(long long value);
    bool addAsFirst(unsigned long long value);
    template <typename B, typename = std::enable_if_t<std::is_same_v<B, bool>>>
    bool addAsFirst(B value, B boolOverload)
    {
        return addBool(value, boolOverload, true);
    }
    bool addAsFirst(float value);
    bool addAsFirst(double value);
    bool addNullAsFirst();
    bool del(int index);

    bool replace(int index, const CJsonObject &value);
    bool replace(int index, const std::string &value);
    bool replace(int index, int value);
    bool replace(int index, unsigned int value);
    bool replace(int index, long long value);
    bool replace(int index, unsigned long long value);
    bool replace(int index, bool value, bool boolOverload);
    bool replace(int index, float value);
    bool replace(int index, double value);
    bool replaceWithNull(int index);

private:
    cJSON *held() const { return ownTree ? ownTree : refNode; }
    cJSON *heldOfType(int type) const;
    cJSON *parseCopy(const std::string &text);
    bool addBool(bool value, bool boolOverload, bool atHead);

    template <typename Make>
    bool addByKey(const std::string &key, Make make, const char *createError);
    template <typename Make>
    bool addToArray(Make make, bool atHead);
    // Appends (or, atHead, inserts first) one value to the array.
    template <typename T>
    bool addElement(const T &value, bool atHead);
    bool addElement(const CJsonObject &value, bool atHead);
    template <typename Make>
    bool replaceByKey(const std::string &key, Make make);
    template <typename Make>
    bool replaceByIndex(int index, Make make);

    static std::string cacheKey(const std::string &key);
    void dropChildren();
    void forgetCursor(const cJSON *removed);

    cJSON *ownTree = nullptr;
    cJSON *refNode = nullptr;
    cJSON *traverseCursor = nullptr;
    std::string errorText;
    std::map<unsigned int, std::unique_ptr<CJsonObject>> childByIndex;
    std::map<std::string, std::unique_ptr<CJsonObject>> childByKey; // key in lower case
};

} // namespace ocpp
