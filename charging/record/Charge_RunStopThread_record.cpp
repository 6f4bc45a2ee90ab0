// The gun thread's charge record wrappers: rule and storing run under the
// gun's lock, so the gun thread and the module reader (report 0x24) never
// store a record the other is filling.
#include "gun/Charge_RunStopThread.h"

#include "CDb.h"

#include <QDebug>
#include <QMutexLocker>

unsigned Charge_RunStopThread::Write_Data_Befor_record()
{
    QMutexLocker lock(&gunLock);
    recordWR.Write_Data_Befor_record(Charge_DATA, str_Gun_Data, Gun_No);
    const unsigned id = CDb::saveCharge_record(Charge_DATA, CCM_DC_AC);
    qDebug().noquote() << QStringLiteral("!!!---Write_Data_Befor_record (Save once?)-%1--!!!").arg(Charge_DATA.BatchIDLocal);
    return id;
}

unsigned Charge_RunStopThread::Write_Data_Charging_record()
{
    QMutexLocker lock(&gunLock);
    recordWR.Write_Data_Charging_record(Charge_DATA, str_Gun_Data, CCM_DC_AC);
    return CDb::updataCharge_record(Charge_DATA, CCM_DC_AC);
}

unsigned Charge_RunStopThread::Write_Data_ChargingEnd_record(int stopType)
{
    QMutexLocker lock(&gunLock);
    recordWR.Write_Data_ChargingEnd_record(stopType, Charge_DATA, str_Gun_Data, CCM_DC_AC);
    return CDb::updataCharge_record(Charge_DATA, CCM_DC_AC);
}

unsigned Charge_RunStopThread::Updata_UseID_record(int end)
{
    QMutexLocker lock(&gunLock);
    recordWR.Updata_UseID_record(Charge_DATA, str_Gun_Data, end);
    return CDb::updataCharge_record(Charge_DATA, CCM_DC_AC);
}

unsigned Charge_RunStopThread::Updata_Auth_OffLin_record(int status)
{
    QMutexLocker lock(&gunLock);
    recordWR.Updata_Auth_OffLin_record(status, Charge_DATA);
    return CDb::updataCharge_record(Charge_DATA, CCM_DC_AC);
}

unsigned Charge_RunStopThread::Updata_VIN_record()
{
    QMutexLocker lock(&gunLock);
    recordWR.Updata_VIN_record(Charge_DATA, str_Gun_Data);
    return CDb::updataCharge_record(Charge_DATA, CCM_DC_AC);
}

unsigned Charge_RunStopThread::Updata_upload_record()
{
    QMutexLocker lock(&gunLock);
    recordWR.Updata_upload_record(Charge_DATA);
    return CDb::updataCharge_record_onlyUpload(Charge_DATA, CCM_DC_AC);
}

unsigned Charge_RunStopThread::Ext_Updata_upload_record(Gun_Data_record &record, int pile)
{
    Charge_record_WR().Updata_upload_record(record);
    return CDb::updataCharge_record_onlyUpload(record, pile);
}

unsigned Charge_RunStopThread::Write_Data_Charging_record_terminal()
{
    QMutexLocker lock(&gunLock);
    recordWR.Write_Data_Charging_record_terminal(Charge_DATA, str_Gun_Data);
    return CDb::updataCharge_record(Charge_DATA, CCM_DC_AC);
}
