// OCPP 2.0.1 device-model file. The device model's reader belongs with the
// device-model records; until they are part of the build the file is
// recognised and nothing is read from it, except the transaction numbering.
#include "CIniRW.h"

#include "IniText.h"
#include "records/Constants.h"

#include <QFileInfo>
#include <QWriteLocker>

namespace {

const QString kTransactionBaseKey = QStringLiteral("TransactionSN/TransactionSN.Base");
const QString kTransactionSerialKey = QStringLiteral("TransactionSN/TransactionSN.SerialNo");

// Last serial given per pile and whether one was given; guarded by the file lock.
uint32_t g_lastSerial[PILE_COUNT] = {};
bool g_haveLastSerial[PILE_COUNT] = {};

} // namespace

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM(QSettings &settings, uint8_t pile)
{
    Q_UNUSED(settings);
    Q_UNUSED(pile);
}

bool CIniRW::IniFileNext_OCPP201_TransactionSN(uint8_t pile, QByteArray *base, uint32_t *serialNo)
{
    if (pile >= PILE_COUNT)
        return false;
    QWriteLocker lock(&p_fileLocker);
    const QString file = QStringLiteral(OCPP_COMPONENT201_DC_FILE);
    auto settings = ini::open(file);
    const bool readable = QFileInfo(file).isFile() && settings->status() == QSettings::NoError;

    QByteArray b = readable ? ini::text(settings->value(kTransactionBaseKey)).toUtf8().left(32) : QByteArray();
    uint32_t serial = 0;
    bool ok = false;
    if (readable) {
        const QString text = ini::text(settings->value(kTransactionSerialKey)).trimmed();
        serial = text.toUInt(&ok);   // missing or not a number: 0
    }
    if (!ok && g_haveLastSerial[pile])
        serial = g_lastSerial[pile];   // file lost: carry on from memory
    ++serial;                          // unsigned: 4294967295 wraps to 0
    g_lastSerial[pile] = serial;
    g_haveLastSerial[pile] = true;

    if (base)
        *base = b;
    if (serialNo)
        *serialNo = serial;

    settings->setValue(kTransactionSerialKey, QString::number(serial));
    settings->sync();
    return settings->status() == QSettings::NoError;
}
