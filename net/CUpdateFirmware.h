// The station's firmware updater: one global object, updateFirmware. Its
// steps run in the network thread's once-a-second pass, which hands them the
// pile thread's timer flags (CNetOpThread::platformDataRefresh):
//   UpdateTimeoutFlag       -> upgrade(0)        next step of a plain update
//   SignedUpdateTimeoutFlag -> signedUpgrade(0)  next step of a signed update
//   LocalUpgradeFlag        -> upgrade(1)        local (removable storage) upgrade
// The steps themselves (download, signature check, installation) belong to
// the firmware update work; until it fills them they do nothing.
#pragma once

class CUpdateFirmware {
public:
    // One step of the plain update state machine.
    void upgrade(int step);
    // One step of the signed update state machine.
    void signedUpgrade(int step);
};

extern CUpdateFirmware updateFirmware;
