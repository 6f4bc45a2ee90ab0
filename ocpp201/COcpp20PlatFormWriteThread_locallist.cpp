// Answers to SendLocalList, GetLocalListVersion and ClearCache, built from
// the answer blocks the receive thread's handlers posted.
#include "COcpp20PlatFormWriteThread.h"

#include "CIniRW.h"
#include "Ocpp201AuthRecords.h"
#include "Ocpp201Components.h"
#include "OcppAnswerBlock.h"

// The status was settled before the block was posted. This step takes it from byte 0 and answers
// under the raw id held in the same block, which ties the answer to its request.
void COcpp20PlatFormWriteThread::encodeSendBuf50(int slot)
{
    SignalArgBlock b = argBlockCopy(slot, OCPP_201_CMD_SendLocalList);
    _OCPP201_CMD50_SendLocalListResponse a;
    a.status = b.bytes[0];
    writeCallResult(OCPP_201_CMD_SendLocalList, ocpp::blockRawId(b), COcpp201Util::encodeJson50(a));
}

void COcpp20PlatFormWriteThread::encodeSendBuf23(int slot)
{
    SignalArgBlock b = argBlockCopy(slot, OCPP_201_CMD_GetLocalListVersion);
    _OCPP201_CMD23_GetLocalListVersionResponse a;
    // The block supplies just the request id. The version is looked up while the answer is built,
    // and with either flag off versionNumber keeps its default-constructed value and the answer
    // still goes out.
    const _OCPP201_LocalAuthListCtrlr &list = ocpp20_Components[m_pile].LocalAuthListCtrlr;
    // the list's version only while the list is in use
    if (list.Enabled.boolValue.load() && list.Available.boolValue.load())
        a.versionNumber = CIniRW().get_OCPP201_WhiteListVersion(uint8_t(m_pile));
    writeCallResult(OCPP_201_CMD_GetLocalListVersion, ocpp::blockRawId(b), COcpp201Util::encodeJson23(a));
}

void COcpp20PlatFormWriteThread::encodeSendBuf06(int slot)
{
    SignalArgBlock b = argBlockCopy(slot, OCPP_201_CMD_ClearCache);
    _OCPP201_CMD06_ClearCacheResponse a;
    // As for SendLocalList, byte 0 carries the finished result; no cache is touched here.
    a.status = b.bytes[0];
    writeCallResult(OCPP_201_CMD_ClearCache, ocpp::blockRawId(b), COcpp201Util::encodeJson06(a));
}
