// DataTransfer payloads: reading a received request and writing the answer
// or the station's own CALL. The data text is dynamic both ways.
#include "COcpp16Util.h"

#include "Ocpp16DataTransfer.h"
#include "records/TextField.h"
#include "json/CJsonObject.h"

#include <strings.h>

namespace {

// The low byte of a cJSON type is the kind, the bits above it are flags. A missing node gives -1,
// which equals no kind, so callers need no null test of their own.
int typeOf(const cJSON *n) { return n ? (n->type & 0xFF) : -1; }

// Frees the parsed nodes on every return path, so whatever parseJson06 hands out must be a copy.
struct Tree {
    cJSON *root;
    ~Tree() { cJSON_Delete(root); }
};

} // namespace

int COcpp16Util::getDataTransferStatus(const char *text)
{
    if (!text)
        return 0;
    static const struct {
        const char *word;
        int code;
    } words[] = {{"UnknownMessageId", 3}, {"UnknownVendorId", 4}, {"Accepted", 1}, {"Rejected", 2}};
    // This is a substring search in any case, so a status still wrapped in quotes is recognised
    // too.
    for (const auto &w : words)
        if (::strcasestr(text, w.word))
            return w.code;
    return 0;
}

uint8_t COcpp16Util::parseJson06(const ocpp::CJsonObject &payload, const QByteArray &rawId, _OCPP16_DATA_06_CONF &conf,
                                 _OCPP16_DATA_06_REQ &req)
{
    const Tree tree{cJSON_Parse(payload.toString().c_str())};
    if (typeOf(tree.root) != cJSON_Object)
        return 1;
    const cJSON *vendor = cJSON_GetObjectItem(tree.root, "vendorId");
    const cJSON *message = cJSON_GetObjectItem(tree.root, "messageId");
    const cJSON *data = cJSON_GetObjectItem(tree.root, "data");
    if (!vendor)
        return 1;
    // vendorId is present by now; the other two may be missing, but a number such as data 5 ends
    // with 2. The check runs before the first copy, so a refused payload leaves both records
    // untouched.
    for (const cJSON *n : {vendor, message, data})
        if (n && (typeOf(n) != cJSON_String || !n->text))
            return 2;

    for (_OCPP16_MSG_HEADER *h : {&req.head, &conf.head}) {
        copyText(h->uniqueId, rawId);
        copyText(h->action, COcpp16Util::getCmdName(OCPP16_DataTransfer));
    }
    copyText(req.vendorId, vendor->text);
    copyText(req.messageId, message ? message->text : "");
    req.data = data ? QByteArray(data->text) : QByteArray();
    const cJSON *status = cJSON_GetObjectItem(tree.root, "status");
    // A request without a status gives 0, which encodeJson06 takes as the station's own CALL; the
    // caller must set a nonzero status before encoding an answer from this record.
    conf.status = typeOf(status) == cJSON_String ? getDataTransferStatus(status->text) : 0;
    return 0;
}

QByteArray COcpp16Util::encodeJson06(const _OCPP16_DATA_06_REQ &req, const _OCPP16_DATA_06_CONF &conf)
{
    ocpp::CJsonObject o;
    if (conf.status == 0) {
        o.add("vendorId", std::string(textOf(req.vendorId).constData()));
        o.add("messageId", std::string(textOf(req.messageId).constData()));
        o.add("data", req.data.toStdString());
    } else {
        o.add("status", std::string(conf.status == 1 ? "Accepted" : "Rejected"));
        if (conf.dataPresent == 1)
            o.add("data", conf.data.toStdString());
    }
    return QByteArray::fromStdString(o.toString());
}
