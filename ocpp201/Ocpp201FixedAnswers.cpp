#include "Ocpp201FixedAnswers.h"

#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201FixedAnswerRecords.h"
#include "Ocpp201Log.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "json/CJsonObject.h"

#include <cstring>
#include <string>

namespace {

// "data" is of any JSON type: a text as it stands, anything else as its JSON text.
void readData(const ocpp::CJsonObject &payload, char (&out)[512])
{
    std::string text;
    ocpp::CJsonObject any;
    if (payload.get("data", text))
        COcpp201Util::parseJson_ProcessString(out, text);
    else if (payload.get("data", any))
        COcpp201Util::parseJson_ProcessString(out, any.toString());
}

int readDataTransfer(int messageType, const ocpp::CJsonObject &payload, _OCPP201_CMD13A65_DataTransferRequest &request,
                     _OCPP201_CMD13A65_DataTransferResponse &response)
{
    std::string text;
    if (messageType == 2) {
        if (payload.get("messageId", text))
            COcpp201Util::parseJson_ProcessString(request.messageId, text);
        if (payload.get("vendorId", text))
            COcpp201Util::parseJson_ProcessString(request.vendorId, text);
        readData(payload, request.data);
        return 1;
    }
    if (messageType == 3) {
        static const char *const statuses[] = {"Accepted", "Rejected", "UnknownMessageId", "UnknownVendorId"};
        if (payload.get("status", text))
            response.status = COcpp201Util::enumIndex(text, statuses, 4);
        readData(payload, response.data);
        COcpp201Util::parseStatusInfo(payload, response.statusInfo);
        return 2;
    }
    return 0;
}

QByteArray statusPayload(bool accepted, const _OCPP201_StatusInfoType &info)
{
    ocpp::CJsonObject payload;
    payload.add("status", std::string(accepted ? "Accepted" : "Unknown"));
    COcpp201Util::encodeStatusInfo(payload, info);
    return QByteArray::fromStdString(payload.toString());
}

void postAnswer(COcpp20PlatFormReadThread &r, const OcppMessage &m, int action, int status)
{
    const SignalArgBlock b = ocpp::answerBlock(m.rawId, uint8_t(status));
    r.OCPP20_SendSignal_Post(0, uint8_t(action), b.bytes);
}

void handleRecvBuf13(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD13A65_DataTransferRequest request;
    _OCPP201_CMD13A65_DataTransferResponse response;
    // no vendor extension here: every vendor and message id is refused
    if (readDataTransfer(int(m.kind), m.payload, request, response) == 1)
        postAnswer(r, m, OCPP_201_CMD_DataTransfer, OCPP201_DATA_TRANSFER_REJECTED);
}

void handleRecvBuf11(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD11_CostUpdatedRequest request;
    COcpp201Util::parseJson11(m.payload, request);
    ocpp201::console(QStringLiteral("!!!---handleRecvBuf11 -(%1)-<%2>-!!!")
                         .arg(request.totalCost)
                         .arg(QString::fromUtf8(request.transactionId)));
    postAnswer(r, m, OCPP_201_CMD_CostUpdated, 0);
}

void handleRecvBuf08(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD08_ClearDisplayMessageRequest request;
    COcpp201Util::parseJson08(m.payload, request);
    postAnswer(r, m, OCPP_201_CMD_ClearDisplayMessage, OCPP201_DISPLAY_UNKNOWN);
}

void handleRecvBuf21(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD21_GetDisplayMessagesRequest request;
    COcpp201Util::parseJson21(m.payload, request);
    postAnswer(r, m, OCPP_201_CMD_GetDisplayMessages, OCPP201_DISPLAY_UNKNOWN);
}

void encodeSendBuf13(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_DataTransfer);
    _OCPP201_CMD13A65_DataTransferResponse answer;
    answer.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_DataTransfer, ocpp::blockRawId(b), COcpp201Util::encodeJson13(answer));
}

void encodeSendBuf11(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_CostUpdated);
    w.writeCallResult(OCPP_201_CMD_CostUpdated, ocpp::blockRawId(b),
                      COcpp201Util::encodeJson11(_OCPP201_CMD11_CostUpdatedResponse()));
}

void encodeSendBuf08(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_ClearDisplayMessage);
    _OCPP201_CMD08_ClearDisplayMessageResponse answer;
    answer.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_ClearDisplayMessage, ocpp::blockRawId(b), COcpp201Util::encodeJson08(answer));
}

void encodeSendBuf21(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_GetDisplayMessages);
    _OCPP201_CMD21_GetDisplayMessagesResponse answer;
    answer.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_GetDisplayMessages, ocpp::blockRawId(b), COcpp201Util::encodeJson21(answer));
}

} // namespace

int COcpp201Util::parseJson13(const QByteArray &text, _OCPP201_CMD13A65_DataTransferRequest &request,
                              _OCPP201_CMD13A65_DataTransferResponse &response)
{
    _OCPP201_MessageHeader head;
    ocpp::CJsonObject payload;
    if (!parseEnvelope(text.constData(), head, payload))
        return 0;
    const int kind = readDataTransfer(head.messageTypeId, payload, request, response);
    if (kind == 1)
        request.head = head;
    else if (kind == 2)
        response.head = head;
    return kind;
}

QByteArray COcpp201Util::encodeJson13(const _OCPP201_CMD13A65_DataTransferResponse &answer)
{
    static const char *const statuses[] = {"Accepted", "Rejected", "UnknownMessageId", "UnknownVendorId"};
    ocpp::CJsonObject payload;
    payload.add("status", std::string(answer.status >= 0 && answer.status < 4 ? statuses[answer.status] : "Rejected"));
    if (answer.data[0])
        payload.add("data", std::string(answer.data, ::strnlen(answer.data, sizeof answer.data)));
    encodeStatusInfo(payload, answer.statusInfo);
    return QByteArray::fromStdString(payload.toString());
}

void COcpp201Util::parseJson11(const ocpp::CJsonObject &payload, _OCPP201_CMD11_CostUpdatedRequest &request)
{
    double cost = 0;
    if (payload.get("totalCost", cost))
        request.totalCost = cost;
    std::string text;
    if (payload.get("transactionId", text))
        parseJson_ProcessString(request.transactionId, text);
}

QByteArray COcpp201Util::encodeJson11(const _OCPP201_CMD11_CostUpdatedResponse &) { return QByteArrayLiteral("{}"); }

void COcpp201Util::parseJson08(const ocpp::CJsonObject &payload, _OCPP201_CMD08_ClearDisplayMessageRequest &request)
{
    int v = 0;
    if (payload.get("id", v))
        request.id = v;
}

QByteArray COcpp201Util::encodeJson08(const _OCPP201_CMD08_ClearDisplayMessageResponse &answer)
{
    return statusPayload(answer.status == 0, answer.statusInfo);
}

void COcpp201Util::parseJson21(const ocpp::CJsonObject &payload, _OCPP201_CMD21_GetDisplayMessagesRequest &request)
{
    static const char *const priorities[] = {"AlwaysFront", "InFront", "NormalCycle"};
    static const char *const states[] = {"Charging", "Faulted", "Idle", "Unavailable"};
    int v = 0;
    ocpp::CJsonObject ids;
    if (payload.get("id", ids) && ids.getArraySize() > 0 && ids.get(0, v))
        request.id = v;
    if (payload.get("requestId", v))
        request.requestId = v;
    std::string text;
    if (payload.get("priority", text))
        request.priority = enumIndex(text, priorities, 3);
    if (payload.get("state", text))
        request.state = enumIndex(text, states, 4);
}

QByteArray COcpp201Util::encodeJson21(const _OCPP201_CMD21_GetDisplayMessagesResponse &answer)
{
    return statusPayload(answer.status == 0, answer.statusInfo);
}

void ocpp201RegisterFixedAnswers()
{
    using R = COcpp20PlatFormReadThread;
    using W = COcpp20PlatFormWriteThread;
    R::setRequestHandler(OCPP_201_CMD_DataTransfer, handleRecvBuf13);
    R::setRequestHandler(OCPP_201_CMD_CostUpdated, handleRecvBuf11);
    R::setRequestHandler(OCPP_201_CMD_ClearDisplayMessage, handleRecvBuf08);
    R::setRequestHandler(OCPP_201_CMD_GetDisplayMessages, handleRecvBuf21);
    W::setAnswerEncoder(OCPP_201_CMD_DataTransfer, encodeSendBuf13);
    W::setAnswerEncoder(OCPP_201_CMD_CostUpdated, encodeSendBuf11);
    W::setAnswerEncoder(OCPP_201_CMD_ClearDisplayMessage, encodeSendBuf08);
    W::setAnswerEncoder(OCPP_201_CMD_GetDisplayMessages, encodeSendBuf21);
}
