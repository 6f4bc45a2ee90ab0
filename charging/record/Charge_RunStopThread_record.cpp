// The gun thread's charge record wrappers: the rule runs under the gun's
// lock, the store on a copy outside it, so the threads that only read the
// gun (the status reports, the screens) never wait for the database. One
// store of the gun's record at a time (recordStoreLock), so the gun thread
// and the module reader (report 0x24) never store a record the other is
// filling; what the store computes (number, tariff periods, fees) is taken
// back into the record.
#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "record/ChargeBatchWriter.h"
#include "records/SysPileParam.h"

#include <QDebug>
#include <QMutexLocker>
#include <cstring>

unsigned Charge_RunStopThread::storeChargeRecord(const std::function<void()> &rule,
                                                 const std::function<unsigned(Gun_Data_record &)> &store,
                                                 RecordStore kind)
{
    QMutexLocker storing(&recordStoreLock);
    // Copies on the stack: every charging gun stores at the same second, and
    // the heap's lock would make them wait for each other.
    Gun_Data_record copy;
    {
        QMutexLocker lock(&gunLock);
        rule();
        copy = Charge_DATA;
    }
    if (kind == RecordStore::WholeUnlessUnchanged && m_lastStore && copy.id != 0
        && std::memcmp(static_cast<const void *>(&copy), &m_lastStore->given, sizeof copy) == 0) {
        // The row already holds what this store would write.
        QMutexLocker lock(&gunLock);
        ChargeBatchWriter::takeAccounting(Charge_DATA, m_lastStore->stored);
        return m_lastStore->result;
    }
    const bool whole = kind != RecordStore::Part;
    Gun_Data_record given;
    if (whole)
        given = copy;
    const unsigned result = store(copy);
    if (result != 0 && whole) {
        if (!m_lastStore)
            m_lastStore = std::make_unique<LastStore>();
        m_lastStore->given = given;
        m_lastStore->stored = copy;
        m_lastStore->result = result;
    } else {
        m_lastStore.reset();
    }
    QMutexLocker lock(&gunLock);
    ChargeBatchWriter::takeAccounting(Charge_DATA, copy);
    return result;
}

unsigned Charge_RunStopThread::Write_Data_Befor_record()
{
    const unsigned id = storeChargeRecord(
        [this] { recordWR.Write_Data_Befor_record(Charge_DATA, str_Gun_Data, Gun_No); },
        [this](Gun_Data_record &r) {
            return ChargeBatchWriter::storeNow(
                CCM_DC_AC, r, [this](Gun_Data_record &n) { return CDb::saveCharge_record(n, CCM_DC_AC); },
                ChargeBatchWriter::Accounting::Own);
        });
    qDebug().noquote()
        << QStringLiteral("!!!---Write_Data_Befor_record (Save once?)-%1--!!!").arg(chargeRecordCopy().BatchIDLocal);
    return id;
}

unsigned Charge_RunStopThread::Write_Data_Charging_record()
{
    // Whole: the last whole store may have been a record only handed to the writer.
    return storeChargeRecord([this] { recordWR.Write_Data_Charging_record(Charge_DATA, str_Gun_Data, CCM_DC_AC); },
                             [this](Gun_Data_record &r) { return storeAtOnce(r, CDb::updataCharge_record); });
}

unsigned Charge_RunStopThread::Post_Data_Charging_record()
{
    // The operator platform's offline account is checked against the fees
    // of this very pass: its records are stored at once. So is a record that
    // changed in more than its samples (a transaction id, a stop reason):
    // the restart after a power cut reads those.
    const bool feesNow = platformSelected();
    const unsigned id =
        storeChargeRecord([this] { recordWR.Write_Data_Charging_record(Charge_DATA, str_Gun_Data, CCM_DC_AC); },
                          [this, feesNow](Gun_Data_record &r) {
                              return feesNow || !ChargeBatchWriter::onlySamplesChanged(CCM_DC_AC, r)
                                         ? storeAtOnce(r, CDb::updataCharge_record)
                                         : ChargeBatchWriter::post(CCM_DC_AC, r);
                          },
                          RecordStore::WholeUnlessUnchanged);
    // An unchanged record is not handed again: it takes what the writer
    // wrote since it was.
    QMutexLocker lock(&gunLock);
    ChargeBatchWriter::takeWritten(CCM_DC_AC, Charge_DATA);
    return id;
}

unsigned Charge_RunStopThread::Store_TransactionId_record(const QByteArray &id)
{
    // The row as it stands with the id (no accounting: the record may be an
    // ended one the pile hands on); the stop road waits for the id.
    const unsigned result = storeChargeRecord(
        [this, &id] { copyText(Charge_DATA.BatchID, id); },
        [this](Gun_Data_record &r) { return storeAtOnce(r, CDb::updataCharge_record_onlyUpload); }, RecordStore::Part);
    wake();
    return result;
}

unsigned Charge_RunStopThread::storeAtOnce(Gun_Data_record &record, unsigned (*store)(Gun_Data_record &, int))
{
    return ChargeBatchWriter::storeNow(CCM_DC_AC, record,
                                       [this, store](Gun_Data_record &r) { return store(r, CCM_DC_AC); });
}

unsigned Charge_RunStopThread::Write_Data_ChargingEnd_record(int stopType)
{
    return storeChargeRecord(
        [this, stopType] { recordWR.Write_Data_ChargingEnd_record(stopType, Charge_DATA, str_Gun_Data, CCM_DC_AC); },
        [this](Gun_Data_record &r) { return storeAtOnce(r, CDb::updataCharge_record); });
}

unsigned Charge_RunStopThread::Updata_UseID_record(int end)
{
    return storeChargeRecord([this, end] { recordWR.Updata_UseID_record(Charge_DATA, str_Gun_Data, end); },
                             [this](Gun_Data_record &r) { return storeAtOnce(r, CDb::updataCharge_record); });
}

unsigned Charge_RunStopThread::Updata_Auth_OffLin_record(int status)
{
    return storeChargeRecord([this, status] { recordWR.Updata_Auth_OffLin_record(status, Charge_DATA); },
                             [this](Gun_Data_record &r) { return storeAtOnce(r, CDb::updataCharge_record); });
}

unsigned Charge_RunStopThread::Updata_VIN_record()
{
    return storeChargeRecord([this] { recordWR.Updata_VIN_record(Charge_DATA, str_Gun_Data); },
                             [this](Gun_Data_record &r) { return storeAtOnce(r, CDb::updataCharge_record); });
}

unsigned Charge_RunStopThread::Updata_upload_record()
{
    return storeChargeRecord([this] { recordWR.Updata_upload_record(Charge_DATA); },
                             [this](Gun_Data_record &r) { return storeAtOnce(r, CDb::updataCharge_record_onlyUpload); },
                             RecordStore::Part);
}

unsigned Charge_RunStopThread::Ext_Updata_upload_record(Gun_Data_record &record, int pile)
{
    Charge_record_WR().Updata_upload_record(record);
    return CDb::updataCharge_record_onlyUpload(record, pile);
}

unsigned Charge_RunStopThread::Write_Data_Charging_record_terminal()
{
    return storeChargeRecord([this] { recordWR.Write_Data_Charging_record_terminal(Charge_DATA, str_Gun_Data); },
                             [this](Gun_Data_record &r) { return storeAtOnce(r, CDb::updataCharge_record); });
}
