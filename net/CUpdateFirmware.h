// The station's firmware updater: one global object, updateFirmware. Its
// steps run in the network thread's once-a-second pass, which hands them the
// pile thread's timer flags (CNetOpThread::platformDataRefresh):
//   UpdateTimeoutFlag       -> upgrade(0)        next step of a plain update
//   SignedUpdateTimeoutFlag -> signedUpgrade(0)  next step of a signed update
//   LocalUpgradeFlag        -> upgrade(1)        local (removable storage) upgrade
// and in the DC pile thread, which starts a pending request on its 100 ms tick
// (firmwareStartTick) and resumes the install after the charger-module
// firmware transfer (moduleFirmwareStep).
//
// Requesters fill a request with setPlainRequest / setSignedRequest: the
// location and times are stored under requestLock, the retrieve time last,
// because that field is what makes a request pending. Times are seconds of
// the station clock (tcu::nowSecs(), the pile's local time; a received UTC
// text goes through My_Timestamp::Get_MY_timestamp with the office offset).
// A signed requester writes the certificate and signature files first
// (firmware::SIGNING_CERT, firmware::SIGNATURE_FILE).
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class CUpdateFirmware {
public:
    // Plain update statuses (OCPP 1.6 FirmwareStatus).
    enum PlainStatus : int {
        FW_Downloaded = 1,
        FW_DownloadFailed = 2,
        FW_Downloading = 3,
        FW_Idle = 4,
        FW_InstallationFailed = 5,
        FW_Installing = 6,
        FW_Installed = 7,
    };
    // Signed update statuses (OCPP 1.6 security extension FirmwareStatus).
    enum SignedStatus : int {
        SFW_Idle = 0,
        SFW_Downloaded = 1,
        SFW_DownloadFailed = 2,
        SFW_Downloading = 3,
        SFW_DownloadScheduled = 4,
        SFW_DownloadPaused = 5,
        SFW_InstallationFailed = 6,
        SFW_Installing = 7,
        SFW_Installed = 8,
        SFW_InstallRebooting = 9,
        SFW_InstallScheduled = 10,
        SFW_InstallVerificationFailed = 11,
        SFW_InvalidSignature = 12,
        SFW_SignatureVerified = 13,
    };

    CUpdateFirmware() = default;
    CUpdateFirmware(const CUpdateFirmware &) = delete;
    CUpdateFirmware &operator=(const CUpdateFirmware &) = delete;

    // ---- statuses ----
    void initUpdateFirmwareStatus();
    // With reset, a final plain status (2, 5, 7) reads back to 4 afterwards.
    int GetUpdateFirmwareStatus(bool reset);
    // With reset, the signed statuses 2, 4, 6, 8, 9, 11, 12 read back to 0.
    int GetSignedUpdateFirmwareStatus(bool reset);
    // Store the status and post the notification to the pile's OCPP client.
    void SetUpdateFirmwareStatus(uint8_t status);
    void SetSignedUpdateFirmwareStatus(uint8_t status);
    // True while both statuses are idle, no machine runs and no signed
    // request waits (a new request may be taken).
    bool idle();

    // ---- requests (requestLock; the retrieve time is stored last) ----
    void setPlainRequest(const QByteArray &location, qint64 retrieveEpoch);
    // Only the location (a plain request received while an update runs).
    void setPlainLocation(const QByteArray &location);
    void setSignedRequest(const QByteArray &location, qint64 retrieveEpoch, qint64 installEpoch,
                          const QString &certFile, const QString &sigFile);
    QByteArray plainLocation();
    QByteArray signedLocation();

    // ---- starts and steps ----
    int startDownloadProcess(int pile);
    int startSignedDownloadProcess(int pile);
    void localUpgradeProc();
    void upgrade(int step);
    void signedUpgrade(int step);
    void upgradeInstallFailed();
    void signedUpgradeInstallFailed();
    void unavailableAllGun(int pile, int value);
    bool checkF0File();
    // Catalogue copy: 1 backup, 2 install, 0 restore; 0 on success.
    int fileCopy(int mode);

    bool FtpsFirmwareDownload(const QByteArray &url);
    bool FtpsSignedFirmwareDownload(const QByteArray &url);

    // The pile thread's 100 ms tick (pile 0): starts a pending request;
    // true while one still waits.
    bool firmwareStartTick(int pile);
    // The pile thread, once the module writer has ended the F0.bin transfer.
    void moduleFirmwareStep(int pile);

    // ---- fields (Part names) ----
    std::atomic<int> plainStatus{FW_Idle};
    std::atomic<int> signedStatus{SFW_Idle};
    std::atomic<uint8_t> scheduledNoticeSent{0};
    QMutex requestLock; // guards the texts below
    QByteArray firmwareLocation;
    std::atomic<qint64> retrieveTime{0}; // epoch seconds; 0 none pending
    QByteArray signedFirmwareLocation;
    std::atomic<qint64> signedRetrieveTime{0};
    std::atomic<qint64> signedInstallTime{0};
    QString signingCertificateFile;
    QString signatureFile;

private:
    bool download(const QByteArray &url, bool isSigned);
    // Ends an update that installed nothing: restores a backup it took,
    // clears the download, puts the guns back, stops the machine, and then
    // publishes the final status.
    void endUpdate(bool isSigned, uint8_t finalStatus);
    void step3(bool isSigned);
    void step4(bool isSigned);
    void step5(bool isSigned);
    // This update's backup is in "../back-up/" (the network thread's steps
    // and the pile thread's steps after the module transfer).
    std::atomic<bool> m_backupTaken{false};
    std::atomic<int> m_running{0}; // 1 plain, 2 signed while a machine runs
};

extern CUpdateFirmware updateFirmware;

namespace firmware {

// Fixed paths (relative to the working directory).
extern const char *const PACKAGE_FILE; // "../download/upgrade/upgrade.tar"
extern const char *const STAGING_DIR; // "../download/staging/"
extern const char *const STAGING_UPGRADE; // "../download/staging/upgrade/"
extern const char *const SIGNING_CERT; // "../download/SigningCert.pem"
extern const char *const SIGNATURE_FILE; // "../download/Signature.sig"
extern const char *const ROOT_CA_MF; // "../cert/RootCA_MF.pem"

// Ends the process after the upgrade script has started (tests replace it).
using ExitSeam = std::function<void(int code)>;
void setExitSeam(ExitSeam seam);

// Installs the updater's hooks into the pile thread and the platform client
// (start-up calls it once).
void installHooks();

} // namespace firmware
