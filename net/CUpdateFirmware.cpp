/*
 * Keeps the statuses and pending requests of plain and signed firmware updates, and decides when
 * an update may start. A requester stores location and times under requestLock, and
 * firmwareStartTick picks the request up once no gun is busy. The start methods then take the guns
 * out of service and clear the pending time, after which the pile thread's timer leads to the next
 * step. Status setters store the value before they notify the OCPP client, and the getters can
 * turn a final status back to idle once it has been read.
 */
#include "CUpdateFirmware.h"

#include "CDb.h"
#include "ccm/CCM_WriteThread.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/GunRuntime.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>

CUpdateFirmware updateFirmware;

namespace firmware {

const char *const PACKAGE_FILE = "../download/upgrade/upgrade.tar";
const char *const STAGING_DIR = "../download/staging/";
const char *const STAGING_UPGRADE = "../download/staging/upgrade/";
const char *const SIGNING_CERT = "../download/SigningCert.pem";
const char *const SIGNATURE_FILE = "../download/Signature.sig";
const char *const ROOT_CA_MF = "../cert/RootCA_MF.pem";

namespace {
QMutex g_seamLock;
ExitSeam g_exit;
} // namespace

void setExitSeam(ExitSeam seam)
{
    QMutexLocker lock(&g_seamLock);
    g_exit = std::move(seam);
}

void exitProcess(int code)
{
    ExitSeam seam;
    {
        // The seam is copied under the lock and called after its release, so a seam that itself
        // calls setExitSeam does not deadlock.
        QMutexLocker lock(&g_seamLock);
        seam = g_exit;
    }
    if (seam) {
        seam(code);
        return;
    }
    // The queued call runs exit in the application's own thread from its event loop, whichever
    // thread asked for it. Without an application object nothing happens.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void installHooks()
{
    setModuleFirmwareStep([](int pile) { updateFirmware.moduleFirmwareStep(pile); });
    setFirmwareStartTick([](int pile) { return updateFirmware.firmwareStartTick(pile); });
}

} // namespace firmware

// ---- statuses -------------------------------------------------------------------

void CUpdateFirmware::initUpdateFirmwareStatus() { plainStatus.store(FW_Idle); }

int CUpdateFirmware::GetUpdateFirmwareStatus(bool reset)
{
    int s = plainStatus.load();
    if (reset) {
        // A failed exchange reloads s and the test runs again, so a status set meanwhile by
        // another thread is not overwritten with idle. On success s keeps the old value: a stored
        // 7 is returned as 7, and the next read gives 4.
        while ((s == FW_DownloadFailed || s == FW_InstallationFailed || s == FW_Installed)
               && !plainStatus.compare_exchange_weak(s, FW_Idle)) {
        }
    }
    return s;
}

int CUpdateFirmware::GetSignedUpdateFirmwareStatus(bool reset)
{
    int s = signedStatus.load();
    if (reset) {
        // DownloadScheduled is in this list although the update has yet to start, which is why
        // idle() also looks at signedRetrieveTime.
        auto final = [](int v) {
            return v == SFW_DownloadFailed || v == SFW_DownloadScheduled || v == SFW_InstallationFailed
                   || v == SFW_Installed || v == SFW_InstallRebooting || v == SFW_InstallVerificationFailed
                   || v == SFW_InvalidSignature;
        };
        while (final(s) && !signedStatus.compare_exchange_weak(s, SFW_Idle)) {
        }
    }
    return s;
}

namespace {

void notify(int ocpp16Action, int status)
{
    const _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    const CentralSystemClient client = selectedClient(p);
    if (client != CentralSystemClient::Ocpp16 && client != CentralSystemClient::Ocpp201)
        return;
    if (client == CentralSystemClient::Ocpp201) {
        // The 2.0.1 post carries no status value, unlike the 1.6 one below, which passes it along.
        if (IOcpp201ChargingClient *c = ChargingClients::ocpp201(0))
            c->OCPP20_SendSignal_Post(0, 15, nullptr);
        return;
    }
    if (IOcpp16ChargingClient *c = ChargingClients::ocpp16(0))
        c->OCPP16_SendSignal_Post(0, ocpp16Action, status);
}

} // namespace

void CUpdateFirmware::SetUpdateFirmwareStatus(uint8_t status)
{
    // Only 1 to 7 are plain statuses; other values are dropped without a store or a notification.
    if (status < FW_Downloaded || status > FW_Installed)
        return;
    plainStatus.store(status);
    notify(19, status);
}

void CUpdateFirmware::SetSignedUpdateFirmwareStatus(uint8_t status)
{
    // The argument is unsigned and the signed statuses begin at 0, so the upper bound is enough.
    if (status > SFW_SignatureVerified)
        return;
    signedStatus.store(status);
    notify(58, status);
}

bool CUpdateFirmware::idle()
{
    // A signed request waiting for its start (DownloadScheduled already
    // reported and read back to Idle) is an update in progress too.
    return plainStatus.load() == FW_Idle && signedStatus.load() == SFW_Idle && m_running.load() == 0
           && signedRetrieveTime.load() == 0;
}

// ---- requests ---------------------------------------------------------------------

void CUpdateFirmware::setPlainLocation(const QByteArray &location)
{
    QMutexLocker lock(&requestLock);
    firmwareLocation = location;
}

void CUpdateFirmware::setPlainRequest(const QByteArray &location, qint64 retrieveEpoch)
{
    QMutexLocker lock(&requestLock);
    firmwareLocation = location;
    // A zero time would mean "none pending": a request for the epoch itself
    // is due at once all the same.
    retrieveTime.store(retrieveEpoch > 0 ? retrieveEpoch : 1);
    // Released before the wake, so a thread that reacts at once does not block on requestLock in
    // the start method.
    lock.unlock();
    wakeFirmwareStart(0);
}

void CUpdateFirmware::setSignedRequest(const QByteArray &location, qint64 retrieveEpoch, qint64 installEpoch,
                                       const QString &certFile, const QString &sigFile)
{
    QMutexLocker lock(&requestLock);
    signedFirmwareLocation = location;
    // Stored ahead of signedRetrieveTime, whose non-zero value makes the request pending; a tick
    // that sees it then finds the matching install time.
    signedInstallTime.store(installEpoch);
    signingCertificateFile = certFile;
    signatureFile = sigFile;
    signedRetrieveTime.store(retrieveEpoch > 0 ? retrieveEpoch : 1);
    lock.unlock();
    wakeFirmwareStart(0);
}

QByteArray CUpdateFirmware::plainLocation()
{
    QMutexLocker lock(&requestLock);
    return firmwareLocation;
}

QByteArray CUpdateFirmware::signedLocation()
{
    QMutexLocker lock(&requestLock);
    return signedFirmwareLocation;
}

// ---- starts -------------------------------------------------------------------------

void CUpdateFirmware::unavailableAllGun(int pile, int value)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    // The count is clamped so that a bad parameter cannot index past the gun slots. Slot 0 is
    // included in the loop: a count of 2 sets slots 0, 1 and 2.
    const int guns = qBound(0, int(g_SYS_pileparam[pile].Qun_Cnt), GUN_SLOTS - 1);
    for (int g = 0; g <= guns; ++g) {
        uint8_t disable = uint8_t(value);
        if (value == 0) {
            // Back in service, unless the central system had taken the gun out
            // of service (its stored choice); unreadable, in service.
            _SYS_Qun_PARAM stored;
            stored.Gun_Disable = 0;
            CDb::loadGun_SYS_PARAM(g, pile, stored);
            disable = stored.Gun_Disable;
        }
        g_SYS_QunPARAM[gunIndex(pile, g)].Gun_Disable = disable;
    }
    wakeGuns(pile);
}

int CUpdateFirmware::startDownloadProcess(int pile)
{
    if (pile != 0)
        return 0;
    // Test and clearing happen under one lock, so a request stored meanwhile is neither half read
    // nor wiped by the store of 0 below. The mutex is not recursive: nothing called from here may
    // take requestLock.
    QMutexLocker lock(&requestLock);
    const qint64 due = retrieveTime.load();
    if (due == 0 || tcu::nowSecs() < due)
        return 0;
    unavailableAllGun(pile, 1);
    retrieveTime.store(0);
    return 1;
}

int CUpdateFirmware::startSignedDownloadProcess(int pile)
{
    if (pile != 0)
        return 0;
    QMutexLocker lock(&requestLock);
    const qint64 due = signedRetrieveTime.load();
    if (due == 0)
        return 0;
    const qint64 now = tcu::nowSecs();
    const bool v201 = g_SYS_pileparam[0].ocppVersion == OCPP_VERSION_201;
    // Except on 2.0.1, an install time earlier than the retrieve time also starts the download.
    // With retrieve 1000 and install 900, a tick at 950 starts it, while 2.0.1 waits until 1000.
    const bool reached = now >= due || (!v201 && now >= signedInstallTime.load());
    if (!reached)
        return 0;
    unavailableAllGun(pile, 1);
    signedRetrieveTime.store(0);
    if (!v201)
        signedInstallTime.store(0);
    return 1;
}

void CUpdateFirmware::localUpgradeProc()
{
    unavailableAllGun(0, 1);
    // Set before the status is published, so idle() already reports an update in progress when the
    // notification goes out.
    m_running.store(1);
    SetUpdateFirmwareStatus(FW_Downloading);
}

namespace {

// True while a gun of the pile is starting or charging.
bool anyGunBusy(int pile)
{
    const int guns = qBound(0, int(g_SYS_pileparam[pile].Qun_Cnt), GUN_SLOTS - 1);
    // Starts at 1 because slot 0 stands for the pile itself and does not charge. A slot without a
    // thread counts as not busy.
    for (int g = 1; g <= guns; ++g) {
        if (Charge_RunStopThread *t = chargeThread(pile, g)) {
            const uint8_t w = t->gunDataCopy().Work_Status;
            if (w == WORK_STARTING || w == WORK_CHARGING)
                return true;
        }
    }
    return false;
}

} // namespace

bool CUpdateFirmware::firmwareStartTick(int pile)
{
    if (pile != 0)
        return false;
    Charge_RunStopThread *pileThread = chargeThread(pile, 0);
    if (retrieveTime.load() != 0 && !anyGunBusy(pile)) {
        // A plain update waits for the charges to end, without a report
        // (the plain statuses have no DownloadScheduled).
        if (startDownloadProcess(pile) == 1 && pileThread)
            pileThread->StartUpdateTimer();
    }
    if (signedRetrieveTime.load() != 0) {
        if (anyGunBusy(pile)) {
            // The exchange returns the old value, so the scheduled status is reported once per
            // wait and not on every 100 ms tick.
            if (!scheduledNoticeSent.exchange(1))
                SetSignedUpdateFirmwareStatus(SFW_DownloadScheduled);
            return true;
        }
        // Cleared as soon as the guns are free, so that a later wait is reported again.
        scheduledNoticeSent.store(0);
        if (startSignedDownloadProcess(pile) == 1 && pileThread)
            pileThread->StartSignedUpdateTimer();
    }
    // Stays true for a request whose time has not come yet, as the start methods leave its
    // retrieve time in place.
    return retrieveTime.load() != 0 || signedRetrieveTime.load() != 0;
}
