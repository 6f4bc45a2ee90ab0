/*
 * Checks the envelope of a received message and keeps its payload object for reading member by
 * member. open() must succeed first; the readers then work on m_payload, and element() fills a
 * second reader with one array entry.
 */
#include "VoskPayloadReader.h"

#include "CvoskUtil.h"
#include "LogMask.h"

#include "log/CLog.h"

#include <cstring>
#include <string>

namespace {

// cJSON keeps flags above the low byte of type, so they are masked off before comparing. A missing
// node gives -1, which equals no type.
int typeOf(const cJSON *n) { return n ? (n->type & 0xFF) : -1; }

// Frees the parsed tree on every return path of open().
struct TreeGuard {
    cJSON *tree;
    ~TreeGuard() { cJSON_Delete(tree); }
};

// Cuts to size - 1 characters and ends with NUL: "abcde" in a field of 4 becomes "abc". A null
// text gives an empty field.
void copyBounded(char *field, std::size_t size, const char *text)
{
    if (!field || size == 0)
        return;
    const std::size_t n = text ? strnlen(text, size - 1) : 0;
    if (n)
        std::memcpy(field, text, n);
    field[n] = '\0';
}

} // namespace

bool VoskPayloadReader::open(const char *text, int number, char *uniqueId, std::size_t idSize)
{
    m_payload.clear();
    TreeGuard root{text ? cJSON_Parse(text) : nullptr};
    if (typeOf(root.tree) != cJSON_Array) {
        CLog::savePlatform(QStringLiteral("[Receive a wrong Frame][%1][ %2 ]")
                               .arg(QLatin1String(CvoskUtil::getCmdName(number + 1)),
                                    maskSecretsForLog(QByteArray(text ? text : ""))));
        return false;
    }
    // The id is copied before the payload is checked, so it is filled in even when open() then
    // fails on the payload.
    if (uniqueId && idSize) {
        const cJSON *id = cJSON_GetArrayItem(root.tree, 1);
        copyBounded(uniqueId, idSize, typeOf(id) == cJSON_String ? id->text : nullptr);
    }
    const cJSON *body = cJSON_GetArrayItem(root.tree, 3);
    if (typeOf(body) != cJSON_Object)
        return false;
    char *printed = cJSON_PrintUnformatted(body);
    if (!printed)
        return false;
    const std::string compact(printed);
    cJSON_free(printed);
    // {"a":"bc"} has 10 characters and is refused, {"a":"bcd"} has 11 and goes on to the parser.
    if (compact.size() <= 10)
        return false;
    return m_payload.parse(compact);
}

void VoskPayloadReader::copyText(const char *name, char *field, std::size_t size) const
{
    std::string value;
    copyBounded(field, size, m_payload.get(name, value) ? value.c_str() : nullptr);
}

bool VoskPayloadReader::readInteger(const char *name, long long &value) const { return m_payload.get(name, value); }

uint8_t VoskPayloadReader::connectorId() const
{
    std::string value;
    return m_payload.get("connectorId", value) ? CvoskUtil::getConnectorIdValue(value.c_str()) : 0;
}

int VoskPayloadReader::arraySize(const char *name) const
{
    ocpp::CJsonObject array;
    if (!m_payload.get(name, array) || !array.isArray())
        return 0;
    return array.getArraySize();
}

bool VoskPayloadReader::element(const char *name, int index, VoskPayloadReader &out) const
{
    // Clearing first leaves out empty on each false return, so out must not be this same reader,
    // whose payload would be lost before the lookup.
    out.m_payload.clear();
    ocpp::CJsonObject array;
    if (!m_payload.get(name, array) || !array.isArray())
        return false;
    ocpp::CJsonObject item;
    if (!array.get(index, item))
        return false;
    // only objects: a text or number element reads as an empty entry
    const std::string printed = item.toString();
    if (printed.empty() || printed[0] != '{')
        return false;
    out.m_payload = item;
    return true;
}
