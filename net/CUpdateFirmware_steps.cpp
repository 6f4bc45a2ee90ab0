// The two step machines of the updater. Nothing of a package is unpacked,
// handed to the module or installed before its signature has been checked:
// a signed request's package against the signature and certificate the
// request brought, a plain package by the manifest it carries inside.
#include "CUpdateFirmware.h"

#include "CDb.h"
#include "CIniRW.h"
#include "FirmwareInstall.h"
#include "FirmwarePackage.h"
#include "FtpTransfer.h"
#include "board/CommandRunner.h"
#include "ccm/CCM_WriteThread.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/CertificateServices.h"
#include "runtime/Clock.h"
#include "runtime/SecurityEvents.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace firmware {
// Called as the last act of step5, once the final status, the backup flag and m_running have been
// settled.
void exitProcess(int code);
}

namespace {

// Caps the wait for an install time that lies far ahead: with one two hours off, the install goes
// on after 1800 s and not after 7200.
constexpr qint64 kInstallWaitMaxSecs = 1800;

// Reads entry 0 only, so the whole station follows the protocol version of its first pile.
bool v201() { return g_SYS_pileparam[0].ocppVersion == OCPP_VERSION_201; }

void logCmd(const QString &section, const QString &value)
{
    CDb::EnqueueLogData(QStringLiteral("Platform"), 0, section, QStringLiteral("Cmd"), value);
}

// File names are appended to this directly, so the constant has to end in a slash.
QString stagingUpgrade() { return QString::fromLatin1(firmware::STAGING_UPGRADE); }

// The package, the staging folder and the loose files of "../download/".
void cleanDownload(bool looseFiles)
{
    QDir(QString::fromLatin1(firmware::STAGING_DIR)).removeRecursively();
    QDir(QStringLiteral("../download/upgrade/")).removeRecursively();
    // A run's start and endUpdate() pass false and leave the files directly in "../download/"
    // alone; step4 passes true after a complete install.
    if (!looseFiles)
        return;
    const QDir download(QStringLiteral("../download/"));
    for (const QString &name : download.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(download.filePath(name));
}

// QFileInfo gives size 0 for a missing file, so the callers' "<= 0" test catches a missing package
// and an empty one alike.
qint64 packageSize() { return QFileInfo(QString::fromLatin1(firmware::PACKAGE_FILE)).size(); }

} // namespace

// An empty F0.bin counts as none: step3 then goes straight on to the files and leaves the module
// alone.
bool CUpdateFirmware::checkF0File()
{
    const QFileInfo f0(stagingUpgrade() + QStringLiteral("F0.bin"));
    return f0.isFile() && f0.size() > 0;
}

// Mode 0 restores, 1 backs up, and any other value installs. The result is 0 for success and 1 for
// failure, but mode 0 gives 0 in every case, as the restore only logs what it could not put back.
int CUpdateFirmware::fileCopy(int mode)
{
    const QString catalogue = stagingUpgrade() + QLatin1String(firmware::kCatalogue);
    logCmd(QStringLiteral("fileCopy"), QStringLiteral("fileCopyType = %1 ").arg(mode));
    // Comes before the catalogue is read: the restore works from the backup's own copy, and the
    // staged one may be missing or refused by now.
    if (mode == 0) {
        firmware::restoreFiles();
        return 0;
    }
    QStringList entries;
    QString error;
    if (!firmware::readCatalogue(catalogue, entries, error)) {
        qWarning().noquote() << error;
        return 1;
    }
    // A missing catalogue gets this far with no entries, but fails here because backupFiles cannot
    // copy it. A package without one is therefore never installed by step4.
    if (mode == 1)
        return firmware::backupFiles(entries, catalogue) ? 0 : 1;
    if (!firmware::installFiles(entries, stagingUpgrade(), error)) {
        qWarning().noquote() << error;
        return 1;
    }
    // The extras go only with a complete install: the restore does not
    // reach them.
    firmware::installExtras(stagingUpgrade());
    return 0;
}

bool CUpdateFirmware::download(const QByteArray &url, bool isSigned)
{
    const QString text = QString::fromUtf8(url);
    const char *name = isSigned ? "FtpsSignedFirmwareDownload" : "FtpsFirmwareDownload";
    // User information never reaches the console or the log.
    qDebug().noquote()
        << QStringLiteral(" g_sys_param.upgradeUrl =%1 ").arg(ftpUrlForLog(QUrl(text, QUrl::TolerantMode)));
    tcu::sleepMs(3000);
    if (isSigned)
        SetSignedUpdateFirmwareStatus(SFW_Downloading);
    else
        SetUpdateFirmwareStatus(FW_Downloading);
    tcu::sleepMs(1000);
    // cleanDownload() removed folders below "../download/" at the start of the run, so the
    // package's folder is made again if it is gone.
    QDir().mkpath(QFileInfo(QString::fromLatin1(firmware::PACKAGE_FILE)).absolutePath());
    const QString ca = QString::fromUtf8(g_SYS_pileparam[0].ftpsCert);
    // Only a result of 1 counts as a finished transfer; every other value is a failed download.
    if (ftpGet(text, QString::fromLatin1(firmware::PACKAGE_FILE), ca) == 1) {
        qDebug().noquote() << QStringLiteral("%1  OK- >   ").arg(QLatin1String(name));
        return true;
    }
    tcu::sleepMs(1000);
    qDebug().noquote() << QStringLiteral("%1  Failed - >   ").arg(QLatin1String(name));
    return false;
}

bool CUpdateFirmware::FtpsFirmwareDownload(const QByteArray &url) { return download(url, false); }

bool CUpdateFirmware::FtpsSignedFirmwareDownload(const QByteArray &url) { return download(url, true); }

// Common end of a failed run for both machines. The exchange reads and clears the backup flag in
// one step, so a second call does not restore again. The restore takes its files from the backup
// folder, so the staging folder can be deleted right after it.
void CUpdateFirmware::endUpdate(bool isSigned, uint8_t finalStatus)
{
    // Only a backup this update took is put back.
    if (m_backupTaken.exchange(false))
        fileCopy(0);
    cleanDownload(false);
    unavailableAllGun(0, 0);
    m_running.store(0);
    // Last: once reported, the status reads back as idle and the central
    // system may send its next request at once.
    if (isSigned)
        SetSignedUpdateFirmwareStatus(finalStatus);
    else
        SetUpdateFirmwareStatus(finalStatus);
}

void CUpdateFirmware::upgradeInstallFailed() { endUpdate(false, FW_InstallationFailed); }

void CUpdateFirmware::signedUpgradeInstallFailed() { endUpdate(true, SFW_InstallationFailed); }

// Each step calls the next one itself, so upgrade(0) normally runs through to step 5 within one
// call, sleeps included. The exception is a package with F0.bin: step3 returns early and
// moduleFirmwareStep() enters again with step 4. Numbers outside 0 to 5 do nothing.
void CUpdateFirmware::upgrade(int step)
{
    switch (step) {
    case 0:
        qDebug().noquote() << QStringLiteral("upgrade start.");
        // 1 marks a plain run and 2 a signed one; moduleFirmwareStep() picks the machine to
        // continue by this value.
        m_running.store(1);
        // Cleared before anything can fail: if the download breaks off, endUpdate() must not put
        // back the backup of an earlier update.
        m_backupTaken.store(false);
        cleanDownload(false);
        if (!FtpsFirmwareDownload(plainLocation())) {
            endUpdate(false, FW_DownloadFailed);
            return;
        }
        upgrade(1);
        return;
    case 1:
        // Set here too, so a run entered at step 1 with a package already in place is marked as
        // running.
        m_running.store(1);
        if (packageSize() <= 0) {
            endUpdate(false, FW_DownloadFailed);
            return;
        }
        upgrade(2);
        return;
    case 2: {
        // The download is whole; a package that fails its checks is one
        // that cannot be installed.
        tcu::sleepMs(1000);
        SetUpdateFirmwareStatus(FW_Downloaded);
        QString error;
        // The manifest check reads the unpacked files, so the unpacking has to come first. A
        // failed unpack skips the check, and until both have passed the files lie only in the
        // staging folder.
        const bool ok = firmware::unpackTar(QString::fromLatin1(firmware::PACKAGE_FILE),
                                            QString::fromLatin1(firmware::STAGING_DIR), error)
                        && firmware::verifyManifest(QString::fromLatin1(firmware::STAGING_DIR),
                                                    QString::fromLatin1(firmware::ROOT_CA_MF), error);
        if (!ok) {
            qWarning().noquote() << QStringLiteral("upgrade: package refused: %1").arg(error);
            logCmd(QStringLiteral("upgrade"), QStringLiteral("package refused: %1").arg(error));
            endUpdate(false, FW_InstallationFailed);
            return;
        }
        upgrade(3);
        return;
    }
    case 3:
        step3(false);
        return;
    case 4:
        step4(false);
        return;
    case 5:
        step5(false);
        return;
    default:
        return;
    }
}

// Same chain of steps as upgrade(), with the same break at F0.bin, but here the package file is
// checked in step 2 before it is unpacked. A failed check ends as SFW_InvalidSignature, a failed
// unpack as SFW_InstallVerificationFailed.
void CUpdateFirmware::signedUpgrade(int step)
{
    switch (step) {
    case 0:
        m_running.store(2);
        m_backupTaken.store(false);
        cleanDownload(false);
        if (!FtpsSignedFirmwareDownload(signedLocation())) {
            endUpdate(true, SFW_DownloadFailed);
            return;
        }
        signedUpgrade(1);
        return;
    case 1:
        if (packageSize() <= 0) {
            endUpdate(true, SFW_DownloadFailed);
            return;
        }
        signedUpgrade(2);
        return;
    case 2: {
        tcu::sleepMs(1000);
        SetSignedUpdateFirmwareStatus(SFW_Downloaded);
        tcu::sleepMs(1000);
        // The signature and certificate the request brought, checked on the
        // package file itself before anything of it is unpacked.
        QFile certFile(QString::fromLatin1(firmware::SIGNING_CERT));
        // A certificate file that cannot be opened leaves pem empty, which refuses the package
        // below.
        const QByteArray pem = certFile.open(QIODevice::ReadOnly) ? certFile.readAll() : QByteArray();
        const QString key = certsvc::GetPublicKeyFromCertificateFile(QString::fromLatin1(firmware::SIGNING_CERT));
        // All parts must hold, and the first failure skips the rest. The result of
        // verfyCertificate is negated: non-zero or true means a bad certificate. The package's
        // signature is tested last, with the key of a certificate that has already passed against
        // the root.
        const bool valid = !pem.isEmpty() && !certsvc::verfyCertificate(pem)
                           && certsvc::verifyAgainstRoot(pem, QString::fromLatin1(firmware::ROOT_CA_MF))
                           && !key.isEmpty()
                           && CUtil::verifySignedUpdateFirmware(QString::fromLatin1(firmware::PACKAGE_FILE), key,
                                                                QString::fromLatin1(firmware::SIGNATURE_FILE));
        if (!valid) {
            endUpdate(true, SFW_InvalidSignature);
            return;
        }
        SetSignedUpdateFirmwareStatus(SFW_SignatureVerified);
        QString error;
        if (!firmware::unpackTar(QString::fromLatin1(firmware::PACKAGE_FILE),
                                 QString::fromLatin1(firmware::STAGING_DIR), error)) {
            qWarning().noquote() << QStringLiteral("signedUpgrade: package refused: %1").arg(error);
            tcu::sleepMs(2000);
            endUpdate(true, SFW_InstallVerificationFailed);
            return;
        }
        signedUpgrade(3);
        return;
    }
    case 3:
        if (v201()) {
            // Waits for the install time, at most half an hour.
            const qint64 start = tcu::nowSecs();
            bool scheduled = false;
            // The install time is loaded again on each pass, so a changed value takes effect
            // during the wait. A time that has already passed skips the loop.
            while (tcu::nowSecs() < signedInstallTime.load() && tcu::nowSecs() - start < kInstallWaitMaxSecs) {
                tcu::sleepMs(1000);
                // Reported once, and only while the install time is still ahead after the first
                // sleep. With a time one second away the wait ends without SFW_InstallScheduled.
                if (!scheduled && tcu::nowSecs() - start >= 1 && tcu::nowSecs() < signedInstallTime.load()) {
                    scheduled = true;
                    SetSignedUpdateFirmwareStatus(SFW_InstallScheduled);
                }
            }
        }
        step3(true);
        return;
    case 4:
        step4(true);
        return;
    case 5:
        step5(true);
        return;
    default:
        return;
    }
}

// Start of the install for both machines. It ends in one of three ways: a failure through
// endUpdate(), a hand-over to the module writer with the run still open, or a direct call of step4
// when there is no F0.bin.
void CUpdateFirmware::step3(bool isSigned)
{
    tcu::sleepMs(1000);
    if (isSigned)
        SetSignedUpdateFirmwareStatus(SFW_Installing);
    else
        SetUpdateFirmwareStatus(FW_Installing);
    tcu::sleepMs(1000);
    // In a run from step 0 no backup has been taken yet, so endUpdate() restores nothing here and
    // only cleans up and reports.
    auto fail = [&] {
        tcu::sleepMs(1000);
        endUpdate(isSigned, isSigned ? uint8_t(SFW_InstallationFailed) : uint8_t(FW_InstallationFailed));
    };
    // A package without this file is refused whatever its catalogue says; a folder of that name
    // does not count.
    if (!QFileInfo(stagingUpgrade() + QStringLiteral("Pylonix")).isFile()) {
        qWarning().noquote() << QStringLiteral("upgrade: the package holds no Pylonix");
        fail();
        return;
    }
    // The whole catalogue is checked before the module or the files get
    // anything of the package.
    QStringList entries;
    QString error;
    // Only the verdict matters here. The entries are not used, since fileCopy() reads the
    // catalogue again for the backup and the install.
    if (!firmware::readCatalogue(stagingUpgrade() + QLatin1String(firmware::kCatalogue), entries, error)) {
        qWarning().noquote() << error;
        fail();
        return;
    }
    if (checkF0File()) {
        CCM_WriteThread *w = CCM_WThread[0];
        Charge_RunStopThread *pileThread = chargeThread(0, 0);
        // Both threads are looked up before either is touched, so a missing one leaves no
        // half-started module update behind.
        if (!w || !pileThread) {
            qWarning().noquote() << QStringLiteral("upgrade: no module writer for F0.bin");
            fail();
            return;
        }
        // The path and the state are set before the step flag and the wake, so the woken thread
        // finds the job complete.
        w->setUpgradeFilePath(stagingUpgrade() + QStringLiteral("F0.bin"));
        w->upgradeState.store(1);
        pileThread->UpdateStepFlag.store(1);
        pileThread->wake();
        return;
    }
    step4(isSigned);
}

// Second half of a run that step3 handed to the module. An upgradeState of 0 means success and
// leads to step 4; any other value, or no writer, ends the run as failed. Only pile 0 counts, as
// step3 uses the threads of entry 0.
void CUpdateFirmware::moduleFirmwareStep(int pile)
{
    if (pile != 0)
        return;
    CCM_WriteThread *w = CCM_WThread[0];
    // The run's own mark decides. If m_running is 0, a signed status other than idle still selects
    // the signed machine.
    const bool isSigned = m_running.load() == 2 || (m_running.load() == 0 && signedStatus.load() != SFW_Idle);
    if (w && w->upgradeState.load() == 0) {
        if (isSigned)
            signedUpgrade(4);
        else
            upgrade(4);
        return;
    }
    if (isSigned)
        signedUpgradeInstallFailed();
    else
        upgradeInstallFailed();
}

void CUpdateFirmware::step4(bool isSigned)
{
    const QString section = isSigned ? QStringLiteral("signedupgrade") : QStringLiteral("upgrade");
    auto fail = [&] {
        if (isSigned)
            signedUpgradeInstallFailed();
        else
            upgradeInstallFailed();
    };
    // If the backup fails the flag is still false, so a partial backup is not copied over the
    // untouched install folder.
    if (fileCopy(1) != 0) {
        fail();
        return;
    }
    // Set before the first file is replaced: if the install stops halfway, endUpdate() restores
    // only when it finds this flag.
    m_backupTaken.store(true);
    tcu::sleepMs(3000);
    const int installed = fileCopy(2);
    logCmd(section, QStringLiteral("rm -f ../download/upgrade/*"));
    if (installed != 0) {
        fail();
        return;
    }
    cleanDownload(true);
    if (isSigned && !v201()) {
        tcu::raiseSecurityEvent(OCPP16_SE_FirmwareUpdated);
        tcu::sleepMs(1000);
    }
    step5(isSigned);
}

// Reports the install and starts the script that takes over, then ends the process. The backup
// flag stays set until the script has started, so a failed start still brings the old files back
// through endUpdate().
void CUpdateFirmware::step5(bool isSigned)
{
    if (isSigned && v201()) {
        SetSignedUpdateFirmwareStatus(SFW_InstallRebooting);
        // Stored before the process ends, so that the next start can find it.
        CIniRW().set_OCPP201_BootReason(0, BOOT_FIRMWARE_UPDATE);
        tcu::sleepMs(1000);
        SetSignedUpdateFirmwareStatus(SFW_Installed);
        qDebug().noquote() << QStringLiteral("!!!FirmwareStatus_Installed !!!");
        tcu::sleepMs(2000);
        qDebug().noquote() << QStringLiteral("!!!FirmwareStatus_Installed sleep 3s!!!");
    } else {
        if (isSigned)
            SetSignedUpdateFirmwareStatus(SFW_Installed);
        else
            SetUpdateFirmwareStatus(FW_Installed);
        qDebug().noquote() << QStringLiteral("!!!FIRMWARE_STATUS_INSTALLED !!!");
        tcu::sleepMs(3000);
        qDebug().noquote() << QStringLiteral("!!!FIRMWARE_STATUS_INSTALLED sleep 3s!!!");
        if (v201()) {
            CIniRW().set_OCPP201_BootReason(0, BOOT_FIRMWARE_UPDATE);
            tcu::sleepMs(3000);
            qDebug().noquote() << QStringLiteral("!!!FirmwareStatus_Installed sleep 3s!!!");
        }
    }
    // Started detached because the script has to outlive this process, which exits below.
    if (!board::startDetached(QStringLiteral("./ZulUpgrade.sh"))) {
        // The station keeps running the old program: it must not stay
        // half-installed or out of service.
        qWarning().noquote() << QStringLiteral("!!!Can't run ZulUpgrade.sh!!!");
        if (isSigned)
            signedUpgradeInstallFailed();
        else
            upgradeInstallFailed();
        return;
    }
    qDebug().noquote() << QStringLiteral("!!!ZulUpgrade.sh OK, will reboot!!!");
    if (isSigned && !v201()) {
        tcu::raiseSecurityEvent(OCPP16_SE_ResetOrReboot);
        tcu::sleepMs(2000);
    }
    // From here on the new files stay: the script is running and nothing may restore the old ones.
    m_backupTaken.store(false);
    CUtil::closeWiFiDriver();
    m_running.store(0);
    firmware::exitProcess(0);
}
