// The receive thread's side of authorisation: the Authorize answer with the
// cache write, and the central system's SendLocalList, GetLocalListVersion
// and ClearCache requests.
#include "COcpp20PlatFormReadThread.h"

#include "CDb.h"
#include "CIniRW.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201AuthRecords.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "OcppAnswerBlock.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"

#include <memory>

namespace {

// Handles the central system's authorisation messages. An Authorize answer is matched to its gun
// by the unique id, reduced to a result code, offered to the cache and applied to the decision
// waiting in the send thread; if none waits, it is logged and dropped. SendLocalList,
// GetLocalListVersion and ClearCache are answered through a block posted to slot 0, which the send
// thread writes out. Cache and local list are touched only while the device model shows their
// controller as both enabled and available.
constexpr int kCacheRows = 20000;

bool isOn(const Ocpp201Var &v) { return v.boolValue.load() != 0; }

bool bothOn(const Ocpp201Var &enabled, const Ocpp201Var &available) { return isOn(enabled) && isOn(available); }

void recvLog(const QString &key, const QString &value)
{
    ocpp201::logPlatform(QStringLiteral("Recv/Cmd/01"), key, value);
}

template <size_t N>
QByteArray fieldText(const char (&field)[N])
{
    return textOf(field);
}

// The answer's result code: "Accepted" counts only while its expiry lies ahead.
uint8_t resultOf(int pile, int status, const char *normalisedExpiry)
{
    switch (status) {
    case OCPP201_STATUS_ACCEPTED: {
        My_Timestamp ts;
        const uint32_t now = ts.Get_MY_timestamp(0, nullptr);
        const uint32_t expiry = ts.Get_MY_timestamp(g_SYS_pileparam[pile].SYS_officetime, normalisedExpiry);
        // The comparison is strict, so an expiry equal to the present second has already run out.
        // Such an answer gives the same result as an unknown status.
        return now < expiry ? OCPP201_AUTH_ACCEPTED : OCPP201_AUTH_NONE;
    }
    case OCPP201_STATUS_BLOCKED:
        return OCPP201_AUTH_BLOCKED;
    case OCPP201_STATUS_CONCURRENT_TX:
        return OCPP201_AUTH_CONCURRENT_TX;
    case OCPP201_STATUS_EXPIRED:
        return OCPP201_AUTH_EXPIRED;
    case OCPP201_STATUS_INVALID:
        return OCPP201_AUTH_INVALID;
    // A status without a case of its own never authorises.
    default:
        return OCPP201_AUTH_NONE;
    }
}

} // namespace

// Works out the result first and then asks the send thread whether this unique id is still
// awaited, so a late answer to an earlier request does not decide a newer one.
void COcpp20PlatFormReadThread::handleRecvBuf01(const OcppMessage &m)
{
    COcpp20PlatFormWriteThread *w = writer();
    const int gun = COcpp201Util::getConnectorNum(m.uniqueId);
    if (!w || gun < 0)
        return;
    // Qun_Cnt itself is still a valid number: with 2 guns, an id for gun 2 passes and one for gun
    // 3 is logged and dropped.
    if (gun > g_SYS_pileparam[m_pile].Qun_Cnt) {
        recvLog(QStringLiteral("Gun_Num Error"), QStringLiteral("Err_Gun_Num = %1").arg(gun));
        return;
    }
    auto answer = std::make_unique<_OCPP201_CMD01_AuthorizeResponse>();
    COcpp201Util::parseJson01(m.payload, *answer);
    _OCPP201_IdTokenInfoType &info = answer->idTokenInfo;

    QByteArray group = fieldText(info.groupIdToken.idToken);
    if (group.isEmpty())
        group = CDb::AUTH_DEFAULT_PARENT;
    recvLog(QStringLiteral("parentIdTag"), QString::fromUtf8(group));
    QByteArray expiry = fieldText(info.cacheExpiryDateTime);
    // An answer without an expiry is judged by the default text, so resultOf gets a date to
    // compare in either case. updateCache fills in the same default on its own.
    if (expiry.isEmpty())
        expiry = CDb::AUTH_DEFAULT_EXPIRY;
    char normalised[40] = {};
    COcpp201Util::transUTCtimeToStdtime(expiry.constData(), normalised, 0);
    const uint8_t result = resultOf(m_pile, info.status, normalised);

    QByteArray idToken;
    if (w->authorizeAnswerWanted(gun, m.uniqueId, idToken)) {
        // The cache is written before the answer is applied, and the entry stays even if the
        // decision has ended in between and applyAuthorizeAnswer returns false.
        updateCache(uint8_t(gun), info);
        if (!w->applyAuthorizeAnswer(gun, m.uniqueId, result, group, QByteArray(normalised)))
            ocpp201::console(QStringLiteral("!!!---Authorize answer %1 came after its decision ended---!!!")
                                 .arg(QString::fromUtf8(m.uniqueId)));
    } else {
        ocpp201::logPlatform(QStringLiteral("Recv/Cmd/01"), QStringLiteral("Dropped"),
                             QStringLiteral("answer %1 for gun %2: no decision waits for it")
                                 .arg(QString::fromUtf8(m.uniqueId))
                                 .arg(gun));
    }
    // the pump's wait for this CALL ends either way
    OCPP20_RcvSignal_Post(uint8_t(gun), OCPP_201_CMD_Authorize);
}

// Stores the verdict for the idToken the gun last sent, because the answer itself does not carry
// that token. Nothing is written when the cache is off, the token is empty or the local list has
// an entry for it.
void COcpp20PlatFormReadThread::updateCache(uint8_t gun, const _OCPP201_IdTokenInfoType &info)
{
    COcpp20PlatFormWriteThread *w = writer();
    if (!w || m_pile < 0 || m_pile >= PILE_COUNT)
        return;
    QString group = QString::fromUtf8(fieldText(info.groupIdToken.idToken));
    if (group.isEmpty())
        group = QLatin1String(CDb::AUTH_DEFAULT_PARENT);
    QString expiry = QString::fromUtf8(fieldText(info.cacheExpiryDateTime));
    if (expiry.isEmpty())
        expiry = QLatin1String(CDb::AUTH_DEFAULT_EXPIRY);
    QString status = CDb::authStatusText201(info.status);

    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[m_pile];
    if (!bothOn(c.AuthCacheCtrlr.Enabled, c.AuthCacheCtrlr.Available))
        return;
    const QString idToken = QString::fromUtf8(w->Send_USER_ID_Get(gun));
    if (idToken.isEmpty())
        return;
    // ConcurrentTx tells of another running transaction and not of a bad token, so with the local
    // list in use it is cached as Accepted. With the list off, the status is stored as it came.
    if (bothOn(c.LocalAuthListCtrlr.Enabled, c.LocalAuthListCtrlr.Available)) {
        if (info.status == OCPP201_STATUS_CONCURRENT_TX)
            status = QStringLiteral("Accepted");
        // a listed idToken is the list's to decide
        if (CDb::getAuthorizeConfFromLocalList(m_pile, idToken) != QLatin1String("nothing"))
            return;
    }
    CDb::updateCache(m_pile, idToken, status, expiry, group, kCacheRows);
}

// ---- SendLocalList ---------------------------------------------------------------------

namespace {

// Type 0 is a differential update, type 1 a full one, and other types fail. In both branches the
// database is changed first and the version saved afterwards, so a failed update leaves the old
// version number standing.
int32_t applyLocalList(int pile, const _OCPP201_CMD50_SendLocalListRequest &req)
{
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[pile];
    if (!bothOn(c.LocalAuthListCtrlr.Enabled, c.LocalAuthListCtrlr.Available))
        return OCPP201_LIST_FAILED;
    // Checked before the count is used in either branch; 0 and the maximum itself are allowed.
    if (req.localAuthorizationListNum < 0 || req.localAuthorizationListNum > OCPP201_LOCAL_LIST_MAX)
        return OCPP201_LIST_FAILED;
    CIniRW ini;
    if (req.updateType == 0) {
        // A differential update only makes sense on top of a fitting version. The mismatch code
        // differs from a plain failure, so the central system can tell that it should send a full
        // list.
        if (!CDb::getLocalListVersion_OCPP201(pile, req.versionNumber)) {
            ocpp201::console(QStringLiteral("!!!---listVersion = %1, getLocalListVersion = %2---!!!")
                                 .arg(req.versionNumber)
                                 .arg(CDb::getLocalListVersion(pile)));
            return OCPP201_LIST_VERSION_MISMATCH;
        }
        if (!CDb::updateLocalList_OCPP20(pile, req.versionNumber, CDb::AUTH_UPDATE_DIFFERENTIAL, req))
            return OCPP201_LIST_FAILED;
        ini.set_OCPP201_WhiteListVersion(uint8_t(pile), req.versionNumber);
        return OCPP201_LIST_ACCEPTED;
    }
    if (req.updateType == 1) {
        // A full update without entries empties the list but still records the new version. It is
        // handled before the size limits, which have nothing to check here.
        if (req.localAuthorizationListNum == 0) {
            CDb::clearLocalList(pile);
            ini.set_OCPP201_WhiteListVersion(uint8_t(pile), req.versionNumber);
            return OCPP201_LIST_ACCEPTED;
        }
        // a Full update replaces the list, so only its own entries count;
        // unsigned, so a negative limit limits nothing
        const uint32_t received = uint32_t(req.localAuthorizationListNum);
        // A limit of -1 becomes 4294967295 as unsigned, which no received count exceeds.
        const uint32_t maxSet = uint32_t(int32_t(c.LocalAuthListCtrlr.Entries.maxSetValue.load()));
        const uint32_t perMessage = uint32_t(c.LocalAuthListCtrlr.ItemsPerMessage.intValue.load());
        // Both limits must hold, and a count equal to a limit passes: with 100 and 50, a message
        // of 50 entries is taken and one of 51 fails.
        if (received > maxSet || received > perMessage)
            return OCPP201_LIST_FAILED;
        if (!CDb::updateLocalList_OCPP20(pile, req.versionNumber, CDb::AUTH_UPDATE_FULL, req))
            return OCPP201_LIST_FAILED;
        ini.set_OCPP201_WhiteListVersion(uint8_t(pile), req.versionNumber);
        return OCPP201_LIST_ACCEPTED;
    }
    return OCPP201_LIST_FAILED;
}

} // namespace

// Failure and version mismatch are answered just like success. The status travels as one byte, so
// the OCPP201_LIST_ codes have to stay within 0 to 255.
void COcpp20PlatFormReadThread::handleRecvBuf50(const OcppMessage &m)
{
    if (m_pile < 0 || m_pile >= PILE_COUNT)
        return;
    auto req = std::make_unique<_OCPP201_CMD50_SendLocalListRequest>();
    COcpp201Util::parseJson_ProcessString(req->uniqueId, m.rawId.constData(), int(sizeof req->uniqueId));
    COcpp201Util::parseJson50(m.payload, *req);
    const int32_t status = applyLocalList(m_pile, *req);
    SignalArgBlock b = ocpp::answerBlock(m.rawId, uint8_t(status));
    OCPP20_SendSignal_Post(0, OCPP_201_CMD_SendLocalList, b.bytes);
}

// The block carries only the request's id and a 0; the version is not read here.
void COcpp20PlatFormReadThread::handleRecvBuf23(const OcppMessage &m)
{
    SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
    OCPP20_SendSignal_Post(0, OCPP_201_CMD_GetLocalListVersion, b.bytes);
}

void COcpp20PlatFormReadThread::handleRecvBuf06(const OcppMessage &m)
{
    if (m_pile < 0 || m_pile >= PILE_COUNT)
        return;
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[m_pile];
    // a delete that fails is reported, not answered as done
    const bool cleared = bothOn(c.AuthCacheCtrlr.Enabled, c.AuthCacheCtrlr.Available) && CDb::clearCache(m_pile);
    // 0 reports a cleared cache and 1 a refusal, whether the cache is switched off or the delete
    // failed. When it is off, the && keeps clearCache from being called.
    SignalArgBlock b = ocpp::answerBlock(m.rawId, cleared ? 0 : 1);
    OCPP20_SendSignal_Post(0, OCPP_201_CMD_ClearCache, b.bytes);
}
