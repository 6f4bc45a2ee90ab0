// Run-time values of the OCPP 2.0.1 device-model file: the transaction-id
// base and serial number, the support switches, the boot reason, the
// firmware request id, the local-list version and the monitoring base and
// level; their start-up readers and the setters used while the station runs.
#include "CIniRW.h"

#include "IniText.h"
#include "Ocpp201Components.h"
#include "board/BoardPaths.h"
#include "records/SysPileParam.h"

#include <QDebug>
#include <QFile>
#include <QReadLocker>
#include <QWriteLocker>

namespace {

const QString kBaseKey = QStringLiteral("TransactionSN.Base");
const QString kSerialKey = QStringLiteral("TransactionSN.SerialNo");

// The board's chip id: the text after ":" on the third line of its SoC
// information file, spaces and line feeds removed; the file needs more than
// three lines.
bool readChipId(QByteArray *chipId)
{
    QFile file(board::path(QStringLiteral("/sys/class/sunxi_info/sys_info")));
    QList<QByteArray> lines;
    if (file.open(QIODevice::ReadOnly)) {
        lines = file.read(64 * 1024).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast(); // the line feed that ends the last line
    }
    if (lines.size() <= 3) {
        qDebug().noquote() << "Read CPUId Error1!!!";
        return false;
    }
    const QList<QByteArray> parts = lines.at(2).split(':');
    if (parts.size() < 2) {
        qDebug().noquote() << "Read CPUId Error2!!!";
        return false;
    }
    QByteArray id = parts.at(1);
    id.replace(' ', QByteArray()).replace('\n', QByteArray());
    qDebug().noquote() << QStringLiteral("!!!---getCPUid =(%1)---!!!").arg(QString::fromUtf8(id));
    *chipId = id;
    return true;
}

// Reads a present key as an integer (0 when not a number); false when the
// key is absent or empty.
bool readInt(QSettings &settings, const QString &key, int *value)
{
    const QString text = ini::text(settings.value(key));
    if (text.isEmpty())
        return false;
    *value = text.toInt();
    return true;
}

// One key of the component file, written under the store's lock.
bool writeKey(const QString &key, const QString &value)
{
    QWriteLocker lock(&CIniRW::p_fileLocker);
    auto settings = ini::open(QStringLiteral(OCPP_COMPONENT201_DC_FILE));
    settings->setValue(key, value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_TransactionSN(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[pile];
    settings.beginGroup(QStringLiteral("TransactionSN"));

    const QByteArray base = ini::text(settings.value(kBaseKey)).toUtf8();
    QByteArray chipId;
    if (!base.isEmpty()) {
        c.setTransactionSnBase(base.left(32));
    } else if (readChipId(&chipId)) {
        c.setTransactionSnBase(chipId.left(32));
        settings.setValue(kBaseKey, QString::fromUtf8(chipId));
    }
    qDebug().noquote() << QStringLiteral("!!!---chargeTransactionSN.snBase is (%1)---!!!")
                              .arg(QString::fromUtf8(c.transactionSnBaseText()));

    // Unsigned: a serial past the signed range reads back as it was saved.
    const QString serial = ini::text(settings.value(kSerialKey));
    if (!serial.isEmpty()) {
        bool ok = false;
        const uint value = serial.trimmed().toUInt(&ok, 10);
        c.transactionSnSerialNo = ok ? uint32_t(value) : 0u;
    } else {
        settings.setValue(kSerialKey, QString::number(uint(c.transactionSnSerialNo)));
    }
    settings.endGroup();
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_chargeSupportAct(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[pile];

    settings.beginGroup(QStringLiteral("SupportAct"));
    const QString summaryKey = QStringLiteral("SupportAct.BaseReportSummary");
    const QString summary = ini::text(settings.value(summaryKey));
    if (!summary.isEmpty()) {
        c.BaseReportSummary = summary == QLatin1String("true") ? 1 : 0;
    } else {
        c.BaseReportSummary = 0;
        settings.setValue(summaryKey, QStringLiteral("false"));
    }
    const QString unitKey = QStringLiteral("SupportAct.chargingRateUnitNotSupport");
    const QString unit = ini::text(settings.value(unitKey));
    if (!unit.isEmpty())
        c.setChargingRateUnitNotSupport(unit == QLatin1String("A") ? 'A' : 'W');
    else
        settings.setValue(unitKey, QStringLiteral("W"));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("OtherConfig"));
    int value = 0;
    if (readInt(settings, QStringLiteral("OtherConfig.SupportRebootEVSE"), &value))
        c.SupportRebootEVSE = value;
    else
        settings.setValue(QStringLiteral("OtherConfig.SupportRebootEVSE"), 0);

    // One-shot values: used for this start, then reset in the file.
    if (readInt(settings, QStringLiteral("OtherConfig.BootReason"), &value))
        c.BootReason = value;
    settings.setValue(QStringLiteral("OtherConfig.BootReason"), int(BOOT_POWER_UP));
    if (readInt(settings, QStringLiteral("OtherConfig.UpdateId"), &value))
        g_SYS_pileparam[0].updateFirmwareRequestId = value;
    settings.setValue(QStringLiteral("OtherConfig.UpdateId"), -1);

    if (readInt(settings, QStringLiteral("OtherConfig.WhiteListVersion"), &value))
        c.WhiteListVersion = value;
    else
        settings.setValue(QStringLiteral("OtherConfig.WhiteListVersion"), 0);
    if (readInt(settings, QStringLiteral("OtherConfig.monitoringBase"), &value))
        c.monitoringBase = value;
    else
        settings.setValue(QStringLiteral("OtherConfig.monitoringBase"), int(c.monitoringBase));
    if (readInt(settings, QStringLiteral("OtherConfig.monitoringLevel"), &value))
        c.monitoringLevel = value;
    else
        settings.setValue(QStringLiteral("OtherConfig.monitoringLevel"), int(c.monitoringLevel));
    settings.endGroup();
}

bool CIniRW::set_OCPP201_BootReason(uint8_t pile, BootReasonEnumType reason)
{
    // The file is the DC pile's: another pile's reason would replace it.
    if (pile != 0)
        return false;
    return writeKey(QStringLiteral("OtherConfig/OtherConfig.BootReason"), QString::number(int(reason)));
}

int CIniRW::get_OCPP201_BootReason(uint8_t pile)
{
    if (pile != 0)
        return int(BOOT_POWER_UP);
    QReadLocker lock(&p_fileLocker);
    auto settings = ini::open(QStringLiteral(OCPP_COMPONENT201_DC_FILE));
    const QString text = ini::text(settings->value(QStringLiteral("OtherConfig/OtherConfig.BootReason")));
    return text.isEmpty() ? int(BOOT_POWER_UP) : text.toInt();
}

bool CIniRW::set_OCPP201_FirmwareUpdateId(uint8_t pile, int id)
{
    if (pile != 0)
        return false;
    return writeKey(QStringLiteral("OtherConfig/OtherConfig.UpdateId"), QString::number(id));
}

bool CIniRW::set_OCPP201_WhiteListVersion(uint8_t pile, int version)
{
    if (pile >= PILE_COUNT)
        return false;
    ocpp20_Components[pile].WhiteListVersion = version;
    return pile == 0 && writeKey(QStringLiteral("OtherConfig/OtherConfig.WhiteListVersion"), QString::number(version));
}

int CIniRW::get_OCPP201_WhiteListVersion(uint8_t pile)
{
    return pile < PILE_COUNT ? int(ocpp20_Components[pile].WhiteListVersion) : 0;
}

bool CIniRW::set_OCPP201_MonitoringBase(uint8_t pile, int base)
{
    if (pile >= PILE_COUNT)
        return false;
    ocpp20_Components[pile].monitoringBase = base;
    return pile == 0 && writeKey(QStringLiteral("OtherConfig/OtherConfig.monitoringBase"), QString::number(base));
}

int CIniRW::get_OCPP201_MonitoringBase(uint8_t pile)
{
    return pile < PILE_COUNT ? int(ocpp20_Components[pile].monitoringBase) : 0;
}

bool CIniRW::set_OCPP201_MonitoringLevel(uint8_t pile, int level)
{
    if (pile >= PILE_COUNT)
        return false;
    ocpp20_Components[pile].monitoringLevel = level;
    return pile == 0 && writeKey(QStringLiteral("OtherConfig/OtherConfig.monitoringLevel"), QString::number(level));
}

int CIniRW::get_OCPP201_MonitoringLevel(uint8_t pile)
{
    return pile < PILE_COUNT ? int(ocpp20_Components[pile].monitoringLevel) : 0;
}

bool CIniRW::IniFileSave_OCPP201_TransactionSerialNo(uint8_t pile)
{
    if (pile != 0)
        return false; // the file is the DC pile's
    return writeKey(QStringLiteral("TransactionSN/TransactionSN.SerialNo"),
                    QString::number(uint(ocpp20_Components[pile].transactionSnSerialNo)));
}
