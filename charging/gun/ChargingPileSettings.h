// What the charging control reads of a pile's parameters when it builds its
// gun objects: gun count, pile code and the QR text settings, read from the
// pile parameter record (the QR mode from the DC pile's).
#pragma once

#include <QByteArray>

struct ChargingPileSettings {
    int gunCount = 0; // 0..12
    QByteArray pileCode;
    QByteArray qrCode; // the pile's QR text
    int qrCodeMode = 0; // of the DC pile: 1 shows the QR text alone
};

ChargingPileSettings chargingPileSettings(int pile);
void setChargingPileSettings(int pile, const ChargingPileSettings &settings);
