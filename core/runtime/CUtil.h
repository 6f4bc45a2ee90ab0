// Static utilities shared by every subsystem. Each group of functions is
// implemented in a file of its own (CUtil_*.cpp); keep new groups in their own
// section below.
#pragma once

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
    static std::atomic<bool> isAllThreadRun;

    // ---- shared locks and texts (CUtil_thread.cpp) ------------------------
    static QMutex StartStopLocker;                    // start/stop exchange with the charger modules
    static QMutex localBatchIDLocker;                 // charge serial number
    static QMutex OCPP20_CreateTransactionSNLocker;   // OCPP 2.0.1 transaction ids
    static QString PasswordData[12];                  // pending start-by-password, index gun - 1
    static QString Eth0IPAddr;
    static QString Eth0NetGate;
    static QString WiFiIPAddr;
    static QString WiFiNetGate;

    // ---- gun indexing and shared start state (CUtil_gun.cpp) --------------

    // ---- codecs, digests and signature checks (CUtil_codec.cpp) -----------

    // ---- shell commands and device control (CUtil_shell.cpp) -------------

    // ---- 4G modem access (CUtil_modem.cpp) --------------------------------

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
