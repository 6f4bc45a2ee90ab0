// The start-up hand-off: parameters, log thread, resolver line, workers.
#include "Startup.h"

#include "CDb.h"
#include "CIniRW.h"
#include "CLogThread.h"
#include "CNetOpThread.h"
#include "COcpp201DeviceModelRequests.h"
#include "COcpp201Monitoring.h"
#include "CSocketUtil.h"
#include "CUpdateFirmware.h"
#include "CVOskPlatFormReadThread.h"
#include "CVOskPlatFormWriteThread.h"
#include "NetLog.h"
#include "Ocpp16SmartCharging.h"
#include "Ocpp16Threads.h"
#include "Ocpp201Threads.h"
#include "OcppChargingGunState.h"
#include "ResolverFile.h"
#include "SpecSetting.h"
#include "VoskFirmwareSeam.h"
#include "card/Card_ReadThread.h"
#include "ccm/CCM_ReadThread.h"
#include "ccm/CCM_WriteThread.h"
#include "gun/Charge_RunStopThread.h"
#include "log/CLog.h"
#include "modbus/CModbusTCPPlatFormThread.h"
#include "records/Constants.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "records/ThreadSlots.h"
#include "runtime/CSetting.h"
#include "runtime/CThread.h"
#include "runtime/CUtil.h"

#include <QReadLocker>
#include <QSettings>
#include <QTextCodec>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

// Chooses by the pile's parameters, so these must be loaded first. In both OCPP cases the gun
// state source and the handlers are set before the read and write threads are created, so the
// threads find them in place from their first pass.
void startCentralSystemClient(int pile)
{
    const _SYS_pile_PARAM &p = g_SYS_pileparam[pile];
    switch (selectedClient(p)) {
    case CentralSystemClient::Ocpp16: {
        // Static because only its address is handed over: the object has to outlive this call and
        // serve for the rest of the process.
        static OcppChargingGunState gunStates;
        ocpp::setGunStateSource(&gunStates);
        registerSmartChargingHandlers();
        OCPP16_ReadThread_create(pile);
        OCPP16_WriteThread_create(pile);
        break;
    }
    case CentralSystemClient::Ocpp201: {
        // the status check reads the guns through the same seam
        static OcppChargingGunState gunStates;
        ocpp::setGunStateSource(&gunStates);
        COcpp201DeviceModelRequests::registerHandlers();
        COcpp201Monitoring::registerHandlers();
        OCPP20_ReadThread_create(pile);
        OCPP20_WriteThread_create(pile);
        break;
    }
    case CentralSystemClient::Platform:
        Rafu_ReadThread_create(pile);
        Rafu_WriteThread_create(pile);
        break;
    case CentralSystemClient::None:
        break;
    }
}

void loadAuxVoltageChoices()
{
    // The gun and client threads already run and may write the file.
    QReadLocker lock(&CIniRW::p_fileLocker);
    QSettings s(QStringLiteral("../setting/sys_standard.ini"), QSettings::IniFormat);
    s.setIniCodec(QTextCodec::codecForName("UTF-8"));
    const int guns = g_SYS_pileparam[0].Qun_Cnt;
    for (int g = 1; g <= guns; ++g) {
        // The slots are filled by Charge_RunStopThread_create, which is why Kestro_man calls this
        // function after it; a gun without a thread is passed over.
        Charge_RunStopThread *thread = Charge_RunStop_Thread[gunIndex(0, g)];
        if (!thread)
            continue;
        const int value = s.value(QStringLiteral("AuxVoltage/gun_cn%1").arg(g)).toInt();
        // Whatever the file holds becomes 1 or 2: a missing key reads as 0 and gives 1, and so
        // does a negative number, while 1, 2 or 5 give 2.
        thread->AuxVoltage = value < 1 ? 1 : 2;
    }
}

void startModbusServer(int pile)
{
    if (g_SYS_pileparam[0].use_ModbusTCP == 1)
        ModbusTcp_Thread_create(pile);
}

bool loadParametes() { return CSetting::loadSysParam(); }

void log_Init(int pile)
{
    // Without a buffer, console lines come out at once and are not lost if the process dies
    // abruptly.
    setvbuf(stdout, nullptr, _IONBF, 0);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // A new thread inherits the mask of the thread that creates it, so this has to come before the
    // log thread and the workers are started.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        std::printf("block sigpipe error/n");
    // An existing log thread means the set-up below is already done; a repeated call redoes just
    // the console buffering and the signal mask.
    if (g_pCollateLogThread)
        return;
    CLog::initLogFileLocker();
    CLog::initPlatlogFileLocker();
    CUtil::initLineLocker();
    CSetting::initfileLocker();
    // The network code's log rows go to the queued database log.
    netlog::setSink([](const QString &table, int level, const QString &section, const QString &key,
                       const QString &value) { CDb::EnqueueLogData(table, level, section, key, value); });
    // The energy history reads each gun's meter register through the core utilities.
    CDb::setMeterReader([](int p, int g) -> uint32_t { return CUtil::getCCMGetDBData(uint8_t(p), uint8_t(g)); });
    // Created after the lockers and the two hooks above, so the log thread never runs without
    // them.
    createWorkerOnce(g_pCollateLogThread, [pile] {
        return new CLogThread(pile, QStringLiteral(LOG_THREAD_NM), nullptr,
                              [](int p) { return CUtil::getCCMHasGetRealData(uint8_t(p)) != 0; });
    });
    // A failed parameter load ends the process with status 1, before Kestro_man has created its
    // network, meter, gun or client threads.
    if (!loadParametes())
        std::exit(1);
}

void installRebootNetCloser()
{
    setRebootNetCloser([](int pile) { CSocketUtil::Set_close_setNet(pile, true); });
}

// The firmware updater serves the pile thread and the operator platform's
// RemoteUpdate; it starts with no request pending.
void installFirmwareUpdater()
{
    updateFirmware.initUpdateFirmwareStatus();
    firmware::installHooks();
    vosk::FirmwarePath path;
    path.status = [] { return updateFirmware.GetUpdateFirmwareStatus(false); };
    // An idle updater takes the order as a new request with location and retrieve time. Otherwise
    // only the location is replaced, and the order's time is not used.
    path.order = [](const vosk::FirmwareOrder &order) {
        if (updateFirmware.idle())
            updateFirmware.setPlainRequest(order.location, order.retrieveTime);
        else
            updateFirmware.setPlainLocation(order.location);
    };
    vosk::setFirmwarePath(path);
}

void Kestro_man()
{
    // Has to be first: the records filled here supply the resolver address, the client choice, the
    // gun count and the Modbus switch that the later steps read.
    Data_Init_pileparam();
    log_Init(0);
    writeResolverLine(QString::fromUtf8(textOf(g_SYS_pileparam[0].localdns)));
    installRebootNetCloser();
    installFirmwareUpdater();
    NetOp_Thread_create();
    CCM_ReadThread_create(0);
    CCM_WeadThread_create(0);
    // Each gun thread loads its stored reservation when it is built.
    setReserveLoader([](int pile, int gun, _RESERVE_DATA &reservation) {
        return CDb::loadReserve(pile, uint8_t(gun), reservation);
    });
    Charge_RunStopThread_create(0);
    Card_ReadThread_create(0);
    startCentralSystemClient(0);
    loadAuxVoltageChoices();
    startModbusServer(0);
}

bool loadIniSettings()
{
    const bool loaded = SpecSetting::loadAllSetting();
    std::printf("!!!---theme and text store loaded: %d (start barrier open: %d)---!!!\n", loaded ? 1 : 0,
                CUtil::getThreadSync() ? 1 : 0);
    return loaded;
}
