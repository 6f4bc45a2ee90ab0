// OCPP 2.0.1 transaction events waiting to be sent, kept in the charge
// history's file under its family lock (CDb::recordDb_Locket), so that a
// restart loses none. The events are the client's packed bytes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// One waiting event: its gun, transaction and seqNo, and the packed event.
struct TxEvent201Row {
    static constexpr int ENDED = 0;
    static constexpr int STARTED = 1;
    int eventType = -1; // ENDED, STARTED or another (Updated)
    int gun = 0;
    QString transactionId;
    int seqNo = 0;
    QByteArray event;
};

class CDbTxEvent201 {
public:
    CDbTxEvent201() = delete;

    // Stores one event and its gun's last seqNo together; a Started event
    // makes its transaction the gun's open one, an Ended event ends it. An event that
    // cannot be stored (a full disk) is held in memory and stored, in queue
    // order, once writes succeed again (flush); true when stored or held.
    // At most HELD_MAX are held; beyond, the oldest held stays only in the
    // client's send queue.
    static constexpr int HELD_MAX = 1000;
    static bool save(int pile, const TxEvent201Row &row);
    static bool _save(int pile, const TxEvent201Row &row);
    // The event has been answered (or cannot be read): its oldest row goes
    // (a row whose delete fails is deleted at a later flush).
    static bool remove(int pile, const QString &transactionId, int seqNo);
    static bool _remove(int pile, const QString &transactionId, int seqNo);
    // The event's attempts are spent: its oldest row stays, marked with why
    // (column givenUp), until an answer removes it; a restart loads it again.
    enum GivenUp { GivenUpRefused = 1, GivenUpUnanswered = 2 };
    static bool giveUp(int pile, const QString &transactionId, int seqNo, GivenUp why);
    static bool _giveUp(int pile, const QString &transactionId, int seqNo, GivenUp why);
    // The held events and deletes now; the number still waiting.
    static int flush();
    static int _flush();
    static int held();
    // What a power cut leaves of the held events and deletes (tests): none.
    static void loseHeld();
    // The pile's waiting events (the given-up ones too), oldest first, each gun's last
    // seqNo and the transaction each gun has begun and not ended.
    static bool load(int pile, QList<TxEvent201Row> &events, QMap<int, int> &seqNoOfGun, QMap<int, QString> &openOfGun);
    static bool _load(int pile, QList<TxEvent201Row> &events, QMap<int, int> &seqNoOfGun,
                      QMap<int, QString> &openOfGun);
};
