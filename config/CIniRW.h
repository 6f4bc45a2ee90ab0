// The INI parameter store: moves the parameter files under "../setting/"
// into and out of the global parameter records, a whole file or one key at a
// time. Every access opens the file afresh (UTF-8) and flushes before it
// returns. All writers of a parameter file take p_fileLocker for writing, so
// concurrent writers never lose each other's keys. Secrets (SYS/password,
// SYS/wifi_pass, SYS/qeb_ocpp_key, SYS/APN, which holds the modem context's
// user and password, and SecurityCtrlr BasicAuthPassword of the device-model
// file) are stored protected and read back clear.
#pragma once

#include "Ocpp201Variable.h"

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
// Read-only installation defaults (the default customer key, the OCPP 2.0.1
// basic-authentication password).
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

    // One key, created when missing, in a file created when missing (its
    // folder must exist). Secret keys are sealed as IniFileWrite seals them.
    // Takes p_fileLocker for writing; false when nothing could be stored.
    bool IniFileWriteKey(const QString &file, const QString &group, const QString &key, const QVariant &value);

    // Whole-file read and write by exact path; the caller holds the lock.
    bool IniFileReadAll(const QString &file);
    bool IniFileWriteAll(const QString &file);

    // Group SYS of a system parameter file <-> g_SYS_pileparam[pile].
    void IniFileReadAll_SYSPARAM(QSettings &settings, uint8_t pile);
    bool IniFileWriteAll_SYSPARAM(QSettings &settings, uint8_t pile);

    // Group KEY of an OCPP 1.6 key file <-> ocpp16_keys[pile].
    void IniFileReadAll_KEYPARAM(QSettings &settings, uint8_t pile);
    void IniFileWriteAll_KEYPARAM(QSettings &settings, uint8_t pile);

    // ---- OCPP 2.0.1 device-model file "../setting/ocpp_component201_DC.ini" ----
    // Start-up load into ocpp20_Components[pile] (always pile 0), on the
    // whole-file read's settings object (the caller holds p_fileLocker for
    // writing): the component groups in this order, then the run-time groups.
    // Missing or unusable keys are written back as the reading rule says.
    void IniFileReadAll_OCPP201_ComponentPARAM(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_AlignedDataCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_AuthCacheCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_AuthCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_ChargingStation(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_ClockCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_ConnectedEV(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_CustomizationCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_DeviceDataCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_DisplayMessageCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_ISO15118Ctrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_LocalAuthListCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_MonitoringCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_OCPPCommCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_ReservationCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_SampledDataCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_SecurityCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_SmartChargingCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_TariffCostCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_TxCtrlr(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_General(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_TransactionSN(QSettings &settings, uint8_t pile);
    void IniFileReadAll_OCPP201_ComponentPARAM_chargeSupportAct(QSettings &settings, uint8_t pile);

    // The reading rule for one value key of the current group, read with the
    // type fixed for the key. A limit counts when above 0 (the integer 0 for
    // none, else the variable's MinSet or MaxSet as a float).
    void IniFileReadKEYPARAM_OCPP201_VariableValue(QSettings &settings, const QString &key, DataEnumType type,
                                                   _OCPP201_CV_Variable_Value &variable, const QVariant &lowerLimit,
                                                   const QVariant &upperLimit);
    // A ".mutanility" key: "ReadOnly", "WriteOnly" or "ReadWrite" exactly;
    // anything else keeps the mutability and writes it back.
    void IniFileReadKEYPARAM_OCPP201_mutanility(QSettings &settings, const QString &key,
                                                MutabilityEnumType &mutability);

    // Saves one variable of pile 0 under the key the start-up load reads it
    // from. group: the component, optionally "@" and the EVSE ("ChargingStation@2";
    // an EVSE above the DC pile's gun count counts as 0). variableName: the
    // device model's own spelling, with the instance as the key spells it
    // (see Ocpp201FileKeys.h); never text taken from a request. The value is
    // written by the record's dataType; BasicAuthPassword only protected.
    // Pass a copy made under the record's lock (ocpp201Copy). Takes
    // p_fileLocker for writing. False, nothing written, when the load reads
    // no such key or the value cannot be stored safely.
    bool IniFileWriteOneVariable_OCPP201_PARAM(const QString &file, const QString &group, const QString &variableName,
                                               _OCPP201_CV_Variable_DataType variable);
    // The same on a settings object already open (outside any group); no lock.
    bool _IniFileWriteOneVariable_OCPP201_PARAM(QSettings &settings, const QString &group, const QString &variableName,
                                                _OCPP201_CV_Variable_DataType variable);

    // When the start-up load copied SecurityCtrlr BasicAuthPassword into the
    // DC pile's password (OCPP 2.0.1 selected), saves it protected as SYS
    // password of "../setting/sys_param_DC.ini". Called by start-up after the
    // component file's read has returned (the store's lock is not nested).
    // True when nothing was to be saved or the save succeeded.
    bool IniFileSave_OCPP201_CentralSystemPassword();

    // Run-time values of the device-model file. The file is the DC pile's:
    // a value of pile 1 is kept in memory only. Writers take p_fileLocker.
    bool set_OCPP201_BootReason(uint8_t pile, BootReasonEnumType reason); // file only; false for pile 1
    int get_OCPP201_BootReason(uint8_t pile); // file; 3 when absent or pile 1
    bool set_OCPP201_WhiteListVersion(uint8_t pile, int version);
    int get_OCPP201_WhiteListVersion(uint8_t pile); // memory
    bool set_OCPP201_MonitoringBase(uint8_t pile, int base);
    int get_OCPP201_MonitoringBase(uint8_t pile);
    bool set_OCPP201_MonitoringLevel(uint8_t pile, int level);
    int get_OCPP201_MonitoringLevel(uint8_t pile);
    bool set_OCPP201_FirmwareUpdateId(uint8_t pile, int id); // file only
    // Saves transactionSnSerialNo; the caller holds
    // CUtil::OCPP20_CreateTransactionSNLocker.
    bool IniFileSave_OCPP201_TransactionSerialNo(uint8_t pile);

    // Modbus transaction serial number, group ModbusTCP of the DC file.
    bool IniFileLoad_modbus_TransactionSerialNo(uint8_t pile);
    bool IniFileSave_modbus_TransactionSerialNo(uint8_t pile);

    // The installation's default customer key; empty when it has none.
    static QString installDefaultCustomerKey();
    // The installation's provisioned basic-authentication password for
    // OCPP 2.0.1 (SecurityCtrlr BasicAuthPassword); empty when it has none.
    static QString installDefaultBasicAuthPassword();
    // The installation's factory-level settings password, in its stored form
    // ([HMI] factory_password); empty when it has none. The header bar falls
    // back to it while "hmi_password2" is missing or empty.
    static QString installDefaultHmiFactoryPassword();

    // Keys held protected in the files.
    static bool isSecretKey(const QString &group, const QString &key);
};
