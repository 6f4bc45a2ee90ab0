// Where a RemoteUpdate order goes: the firmware update path takes the
// download location and the retrieve time, and tells its plain status
// (1 Downloaded ... 4 Idle ... 7 Installed). Until that path is installed the
// seam keeps the last order and reports Idle.
#pragma once

#include <QByteArray>

#include <functional>

namespace vosk {

struct FirmwareOrder {
    QByteArray location;
    qint64 retrieveTime = 0; // epoch seconds
};

struct FirmwarePath {
    std::function<int()> status;
    std::function<void(const FirmwareOrder &)> order;
};

// Installs the firmware update path (an empty one restores the recorder).
void setFirmwarePath(const FirmwarePath &path);
int firmwareUpdateStatus();
void orderFirmwareUpdate(const FirmwareOrder &order);
// The last order given (kept whether or not a path is installed).
FirmwareOrder lastFirmwareOrder();
void clearFirmwareOrder();

} // namespace vosk
