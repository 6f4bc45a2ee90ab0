// One writer for the records the charging passes change. A gun charging
// changes its record with every module report; storing each change in a
// transaction of its own costs a durable commit per gun and report. The
// guns hand their changed record here instead (a newer one replaces the one
// a gun handed before), and the writer's thread commits every gun's latest
// record in one transaction, at most COMMIT_PERIOD_MS after the first of
// them was handed: a power cut loses at most the changes of that period.
//
// What a store computes (the number, the tariff periods, the fees) is the
// writer's once a gun hands it a record: a handed record and a record
// stored at once (storeNow) both take the charge's accounting as last
// written first. storeNow drops what its gun handed before (the record it
// stores is newer) and waits for a batch being written, so a record stored
// at once (a charge's end) is never overwritten by an older one and is
// committed when storeNow returns.
//
// Only samples and running counters may wait for a round: what the restart
// after a power cut reads to resume or close a charge (its transaction id,
// how it started, why it stops, its upload state) is stored at once, so a
// cut never leaves a charge without what was already told to the central
// system.
#pragma once

#include "records/GunRecords.h"

#include <QtGlobal>

#include <functional>

class ChargeBatchWriter {
public:
    static constexpr qint64 COMMIT_PERIOD_MS = 1000;

    enum class Accounting { Take, Own };

    // Hands the gun's record to the writer; the record takes the charge's
    // accounting as last written. Returns the record's number.
    static unsigned post(int pile, Gun_Data_record &record);
    // Stores the gun's record now, in the caller's thread. Take: the record
    // first takes the charge's accounting as last written; Own: the record
    // brings its own (a new charge).
    static unsigned storeNow(int pile, Gun_Data_record &record, const std::function<unsigned(Gun_Data_record &)> &store,
                             Accounting accounting = Accounting::Take);
    // Writes what was handed and waits until it is written (tests, the end
    // of the station).
    static void flush();
    // Records handed and not written yet.
    static int pending();
    // True when the record differs from the gun's record as last written
    // only in samples and running counters: it may wait for a round.
    static bool onlySamplesChanged(int pile, const Gun_Data_record &record);
    // What a power cut leaves of the writer (tests): the handed records are
    // lost and nothing is known as written, as in a new process.
    static void powerCut();
    // The gun's record takes the charge's accounting as last written.
    static void takeWritten(int pile, Gun_Data_record &own);
    // Copies the accounting part of a stored record into a gun's record.
    static void takeAccounting(Gun_Data_record &own, const Gun_Data_record &stored);
};
