// The INI parameter store: moves the parameter files under "../setting/"
// into and out of the global parameter records, a whole file or one key at a
// time. Every access opens the file afresh (UTF-8) and flushes before it
// returns. All writers of a parameter file take p_fileLocker for writing, so
// concurrent writers never lose each other's keys. Secrets (SYS/password,
// SYS/wifi_pass, SYS/qeb_ocpp_key) are stored protected and read back clear.
#pragma once

#include <QReadWriteLock>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstdint>

#define SYS_PARAM_DC_FILE "../setting/sys_param_DC.ini"
#define SYS_PARAM_AC_FILE "../setting/sys_param_AC.ini"
#define OCPP_KEY_DC_FILE "../setting/ocpp_key_DC.ini"
#define OCPP_KEY_AC_FILE "../setting/ocpp_key_AC.ini"
#define OCPP_COMPONENT201_DC_FILE "../setting/ocpp_component201_DC.ini"
#define SYS_STANDARD_FILE "../setting/sys_standard.ini"
// Read-only installation defaults (the default customer key).
#define INSTALL_DEFAULTS_FILE "../setting/install_defaults.ini"

class CIniRW {
public:
    static QReadWriteLock p_fileLocker;

    // Empty group: whole-file read into the file's record (true also for an
    // unknown or missing file). Otherwise one key: true and *value set when
    // the file holds it, false and *value untouched when not.
    bool IniFileRead(const QString &file, const QString &group, const QString &key, QVariant *value);

    // False when the file does not exist (nothing is created). Empty group:
    // whole-file write from the file's record. Otherwise one existing key is
    // set; a missing key is never created (false).
    bool IniFileWrite(const QString &file, const QString &group, const QString &key, const QVariant &value);

    // Whole-file read and write by exact path; the caller holds the lock.
    bool IniFileReadAll(const QString &file);
    bool IniFileWriteAll(const QString &file);

    // Group SYS of a system parameter file <-> g_SYS_pileparam[pile].
    void IniFileReadAll_SYSPARAM(QSettings &settings, uint8_t pile);
    bool IniFileWriteAll_SYSPARAM(QSettings &settings, uint8_t pile);

    // Group KEY of an OCPP 1.6 key file <-> ocpp16_keys[pile].
    void IniFileReadAll_KEYPARAM(QSettings &settings, uint8_t pile);
    void IniFileWriteAll_KEYPARAM(QSettings &settings, uint8_t pile);

    // OCPP 2.0.1 device-model file -> ocpp20_Components[pile].
    void IniFileReadAll_OCPP201_ComponentPARAM(QSettings &settings, uint8_t pile);

    // OCPP 2.0.1 transaction numbering, group TransactionSN of the device-model
    // file: gives the base ("TransactionSN.Base", first 32 bytes) and the
    // serial number after one step ("TransactionSN.SerialNo", unsigned 32-bit,
    // wrapping to 0), which is saved at once. The last serial is also kept in
    // memory so an unreadable file never repeats a number. False when the save
    // failed (base and serial are given all the same) or the pile is unknown.
    bool IniFileNext_OCPP201_TransactionSN(uint8_t pile, QByteArray *base, uint32_t *serialNo);

    // Modbus transaction serial number, group ModbusTCP of the DC file.
    bool IniFileLoad_modbus_TransactionSerialNo(uint8_t pile);
    bool IniFileSave_modbus_TransactionSerialNo(uint8_t pile);

    // The installation's default customer key; empty when it has none.
    static QString installDefaultCustomerKey();

    // Keys held protected in the files.
    static bool isSecretKey(const QString &group, const QString &key);
};
