// Static utilities shared by every subsystem. Each group of functions is
// implemented in a file of its own (CUtil_*.cpp); keep new groups in their own
// section below.
#pragma once

#include "runtime/WakeEvent.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>

class CUtil {
public:
    // ---- start barrier (CUtil_thread.cpp) ---------------------------------
    // Workers that wait on the barrier stay idle until it opens. Opening it is
    // a release store, each poll an acquire load: what start-up wrote before
    // opening it is visible to a worker that has seen it open.
    static void setThreadSync(bool flag);
    static bool getThreadSync();
    // The wake events of the threads waiting for the start barrier; opening it
    // posts them (runtime/CThread waitForStartBarrier).
    static tcu::WakeList &threadSyncWaiters();
    static std::atomic<bool> isAllThreadRun;

    // ---- shared locks and texts (CUtil_thread.cpp) ------------------------
    static QMutex StartStopLocker; // start/stop exchange with the charger modules
    static QMutex localBatchIDLocker; // charge serial number
    static QMutex OCPP20_CreateTransactionSNLocker; // OCPP 2.0.1 transaction ids
    static QString PasswordData[12]; // pending start-by-password, index gun - 1
    static QString Eth0IPAddr;
    static QString Eth0NetGate;
    static QString WiFiIPAddr;
    static QString WiFiNetGate;

    // ---- gun indexing and shared start state (CUtil_gun.cpp) --------------
    // Guns are numbered 1..12; a setter given a gun out of range does nothing
    // and a getter gives 0, false or empty text. Flags and counters are
    // polled by other threads and are atomic; texts change under a lock.
    static std::atomic<bool> isVINStart[12]; // index gun - 1
    static std::atomic<bool> isPSWStart[12]; // index gun - 1, with PasswordData
    static QMutex passwordLocker; // hand-over of PasswordData and isPSWStart
    static std::atomic<int> Ut_doubleMode[13]; // index gun; 0 never saved, else 1 or 2
    static std::atomic<bool> Ut_doubleMode_Flag[13]; // index gun; changed, not yet redrawn
    static std::atomic<int> gunIndexOffset[13]; // display offset, index 0..12
    static std::atomic<int> iAlarm43Cnt; // free-state passes behind fault code 43
    static std::atomic<bool> flag_Meter_lock; // the module reader leaves meter registers alone
    static QMutex netTextLocker; // Eth0* and WiFi* texts
    static QMutex *g_lineLocker; // created at start-up

    static void SetVINStartFlag(int gun, bool flag);
    static bool GetVINStartFlag(int gun);
    // Posting (true) stores the password; withdrawing (false) empties it.
    static void SetPSWStartFlag(int gun, bool flag, const QString &password);
    // The pending password and its flag, read together; gun out of range:
    // false and password untouched.
    static bool GetPSWStartFlag(int gun, QString &password);

    static void SetDoubleMode(int gun, int mode);
    static int GetDoubleMode(int gun);
    static void SetDoubleModeFlag(int gun, bool flag);
    static bool GetDoubleModeFlag(int gun);
    // Reads and clears the change mark in one step, so that a mark set by
    // another thread in between is kept for the next reader.
    static bool TakeDoubleModeFlag(int gun);

    static void setGunIndexOffset_Data(int index, int value);
    static int getGunIndexOffset(int index);

    // Counts up to 50000 and then alternates between 50000 and 50001.
    static void increaseAlarm43Cnt();
    static int getAlarm43Cnt();
    static void clearAlarm43Cnt();

    static void setMeterValue_lock(bool lock);
    static bool getMeterValue_lock();

    // which 0: address, otherwise gateway.
    static bool SaveEth0NetMessage(const QString &text, int which);
    static QString ReadEth0NetMessage(int which);
    static bool SaveWiFiNetMessage(const QString &text, int which);
    static QString ReadWiFiNetMessage(int which);

    static const char *get_CCM_CmdName(int kind); // "DC_CCM", "AC_CCM", "noKnowCCM"
    static QString getCustomQEBData(int pile); // the pile's customer key
    static int getCCMHasGetRealData(uint8_t pile); // a gun real-time report has arrived
    static uint32_t getCCMGetDBData(uint8_t pile, uint8_t gun); // the gun's meter register, Wh

    static void initLineLocker();
    static void uninitLineLocker();

    // These write the parameter files under the store's file lock, so they
    // are built with the configuration store (config/CUtil_gunFiles.cpp,
    // config/CUtil_transactionSN.cpp).
    // Mode 1 or 2 (anything else is stored as 2), into "sys_standard.ini"
    // BMSDOUBLMOD/BMS_index<n>, n = (gun - 1) / 2, then into memory.
    static void saveDoubleGunMode(int gun, int mode);
    // Mode byte of the start command: 2 when the gun's two_gun_mod byte is
    // set, its double-gun switch is on and its pair's stored mode is 1; else
    // the byte.
    static int getDoubleGunBMSMode(int pile, int gun);
    static void setGunIndexOffset_iniFile(int index, int value);
    static void setGunIndexOffset(int index, int value);
    static void setPileCode(const QString &code);
    // advance 1: the pile's next charge serial number, saved; otherwise the
    // current one. gun is not used.
    static uint64_t getModbusChargingSession(int advance, uint8_t gun, uint8_t pile);
    // Makes the gun's OCPP 2.0.1 transaction id: the last 22 characters of the
    // base (or a fixed text), the gun as two digits and the advanced serial as
    // ten digits.
    static void ocpp20_charger_CreateTransactionSN(uint8_t gun, uint8_t pile);
    // The same only when the gun has no id: looking and making are one step,
    // so threads that find the gun without one make a single id between them.
    static void ocpp20_charger_EnsureTransactionSN(uint8_t gun, uint8_t pile);

    // ---- codecs, digests and signature checks (CUtil_codec.cpp) -----------
    static quint8 dec2Bcd(quint8 v); // 0..99 to one packed BCD byte
    static quint8 bcd2Dec(quint8 b); // one packed BCD byte to 0..99
    // n pairs of hex digits to n bytes; a pair with a non-hex digit leaves its byte as it was.
    static void ascii2Bcd(int n, const char *hex, unsigned char *out);
    // 2n upper-case hex digits, no terminator.
    static void bcd2Ascii(const unsigned char *in, char *out, int n);
    static void setBit(int &word, int bit, int value);
    static QString getLogData(const unsigned char *data, int n); // "00 AB FF"
    static QString toBase64(const QString &text);
    static QString createUuid(); // WebSocket key, 24 characters
    static QString md5Encod(const QString &text);
    static void encrptMd5(const char *in, unsigned char out[16]);
    static QString getFileKey(const QString &path);
    static QString getFileDigst(const QString &path, bool raw);
    // Block-wise RSA, PKCS #1 v1.5, Base64 blocks joined; "" on any failure.
    static QString rsaPriEncrypt(const QString &text, const QString &priKeyPem, const QString &passPhrase);
    static QString rsaPubDecrypt(const QString &text, const QString &pubKeyPem);
    static QString rsaPubEncrypt(const QString &text, const QString &pubKeyPem);
    static QString rsaPriDecrypt(const QString &text, const QString &priKeyPem, const QString &passPhrase);
    // "../download/Signature.sig" against the SHA-256 of the file.
    static bool verifySignedUpdateFirmware(const QString &filePath, const QString &pubKeyPem);
    // The same with the signature read from sigPath.
    static bool verifySignedUpdateFirmware(const QString &filePath, const QString &pubKeyPem, const QString &sigPath);

    // ---- shell commands and device control (CUtil_shell.cpp) -------------
    // Runs a fixed command text (program and plain words, no shell syntax) and
    // returns its output; throws std::runtime_error when it cannot be started.
    static QString exec_shell(const char *cmd);
    static void setBacklightVal(int level);
    static int getBacklightVal(); // 999 when unknown
    static void setAudioVolVal(int volume);
    static void SafeModeReset();
    static bool closeWiFiDriver();
    static bool GetMemUsage(double &total, double &used); // MB
    static bool GetdiskSpace(std::uint64_t &total, std::uint64_t &used); // MB, added to the values passed in
    static int checkNetConfig(const QString &ifName);

    // ---- 4G modem access (CUtil_modem.cpp) --------------------------------
    static bool GetTtyUSB2Value(const QString &command, QString &response, int waitMs);
    static bool Get4GInitStatus();
    static void GetAPNDetailMessage(const QString &text, QString out[5]);
    // The modem's data-context command for an APN setting text; false (and no
    // command) when a field would change the command's shape.
    static bool makeAPNSetCommand(const QString &apnSetting, QString &command);
    static std::atomic<bool> is4GReady;
    static QMutex modemPortLocker; // held from opening the AT port to closing it

    // ---- time texts, transaction identifiers, tariffs (CUtil_time.cpp) ----
    // Normalises an ISO 8601 text from a central system to the clock text
    // "yyyy-MM-ddThh:mm:ss.zzzZ" (out: at least 25 bytes), applying a zone
    // suffix and then the offset in minutes. Always returns 1.
    static int transUTCtimeToStdtime(const char *in, char *out, int offsetMinutes);
    // Local time now as 7 packed-BCD bytes (20 yy MM dd hh mm ss) and 0xFF.
    static void getCurrentTime(uint8_t *out);
    // Whether the first 24 characters of text parse with the Qt format.
    static bool checkDateTimeFormat(const char *text, const QString &format);
    // Expands a platform template of time segments into the pile's 48
    // half-hour stages. False for a bad segment or more than 48 stages.
    static bool net2LocalTemplate(const struct _RATE_TEMPLATE &platform, struct _RATE_TEMPLATE &local);
};
