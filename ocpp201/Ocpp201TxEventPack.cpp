/*
 * Turns a TransactionEvent request into a self-checking byte string and back. Both directions use
 * one fixed field order and stream version, with a magic number and format byte in front. Unused
 * sample places are skipped, and a secret token is stored only in sealed form. Reading checks the
 * stream state, counts, indexes and text lengths before using them, and accepts the bytes only if
 * nothing is left over. The message header is not stored, so it has its default values after
 * unpacking.
 */
#include "Ocpp201TxEventPack.h"

#include "secret/SecretBox.h"

#include <QDataStream>
#include <QString>

#include <algorithm>
#include <cstring>

namespace ocpp201txpack {

namespace {

constexpr quint32 kMagic = 0x54583031; // "TX01"
// pack and unpack list the fields separately, so a change to their order, type or number needs a
// new value here; otherwise older bytes would be read as the wrong fields.
constexpr quint8 kFormat = 1;

template <size_t N>
QByteArray textOf(const char (&field)[N])
{
    // strnlen stops at the end of the array, so a field without a terminator is still read within
    // its bounds.
    return QByteArray(field, int(::strnlen(field, N)));
}

// Bounded and terminated; false when the text does not fit.
template <size_t N>
bool setText(char (&field)[N], const QByteArray &text)
{
    std::memset(field, 0, N);
    // The text must be shorter than the array to leave room for the terminator: a 37-byte field
    // takes 36 characters and refuses 37. On refusal the field is left empty, not cut short.
    if (size_t(text.size()) >= N)
        return false;
    std::memcpy(field, text.constData(), size_t(text.size()));
    return true;
}

} // namespace

QByteArray pack(const _OCPP201_CMD60_TransactionEventRequest &r)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_15);
    QByteArray token = textOf(r.idToken.idToken);
    if (r.secretIdToken && !token.isEmpty()) {
        QString sealed;
        // If sealing fails the token is written empty instead of in clear. The secret mark is
        // still stored, so the restored event remains marked.
        token = SecretBox::protectBytes(token, &sealed) ? sealed.toLatin1() : QByteArray();
    }
    // The casts fix the width of each number in the stream regardless of the type of the record's
    // member. unpack must read in exactly this order.
    s << kMagic << kFormat << qint32(r.eventType) << textOf(r.timestamp) << qint32(r.triggerReason) << qint32(r.seqNo)
      << quint8(r.offline) << qint32(r.numberOfPhasesUsed) << qint32(r.cableMaxCurrent) << qint32(r.reservationId)
      << textOf(r.transactionId) << qint32(r.chargingState) << qint32(r.timeSpentCharging) << qint32(r.stoppedReason)
      << qint32(r.remoteStartId) << token << qint32(r.idToken.type) << qint32(r.evseId) << qint32(r.connectorId)
      << quint32(r.recordId) << qint32(r.recordGun) << quint8(r.secretIdToken);
    // Limited to the count that unpack accepts; the list is oldest first, so a longer one would
    // keep its oldest entries.
    const int values = int(std::min(r.meterValue.size(), size_t(OCPP201_TX_METER_VALUES)));
    s << qint32(values);
    for (int m = 0; m < values; ++m) {
        const _OCPP201_MeterValueType &mv = r.meterValue[size_t(m)];
        s << textOf(mv.timestamp);
        qint32 used = 0;
        // The number of used places goes ahead of the samples so the reader knows how many follow.
        // With places 0 and 5 in use, the stream holds 2, then the sample with index 0, then the
        // one with index 5, and both return to their own places.
        for (const _OCPP201_SampledValueType &v : mv.sampledValue)
            used += v.value != OCPP201_SAMPLE_UNUSED ? 1 : 0;
        s << used;
        for (int i = 0; i < OCPP201_SAMPLED_VALUES; ++i) {
            const _OCPP201_SampledValueType &v = mv.sampledValue[i];
            if (v.value == OCPP201_SAMPLE_UNUSED)
                continue;
            s << quint8(i) << v.value << qint32(v.context) << qint32(v.measurand) << qint32(v.phase)
              << qint32(v.location) << textOf(v.unit) << qint32(v.multiplier);
        }
    }
    return out;
}

bool unpack(const QByteArray &bytes, _OCPP201_CMD60_TransactionEventRequest &r)
{
    // Starts from defaults, so nothing from a reused record survives and sample places absent from
    // the bytes stay unused. After a false return the record may be partly filled.
    r = _OCPP201_CMD60_TransactionEventRequest();
    QDataStream s(bytes);
    s.setVersion(QDataStream::Qt_5_15);
    quint32 magic = 0;
    quint8 format = 0;
    s >> magic >> format;
    if (s.status() != QDataStream::Ok || magic != kMagic || format != kFormat)
        return false;
    QByteArray timestamp, transactionId, token;
    qint32 eventType = 0, trigger = 0, seqNo = 0, phases = 0, cable = 0, reservation = 0, state = 0, spent = 0,
           reason = 0, remote = 0, tokenType = 0, evse = 0, connector = 0, recordGun = 0;
    quint8 offline = 0, secret = 0;
    quint32 recordId = 0;
    s >> eventType >> timestamp >> trigger >> seqNo >> offline >> phases >> cable >> reservation >> transactionId
        >> state >> spent >> reason >> remote >> token >> tokenType >> evse >> connector >> recordId >> recordGun
        >> secret;
    // Truncated input shows up in the stream state only after the reads, so it is tested before
    // the values are used.
    if (s.status() != QDataStream::Ok)
        return false;
    if (secret && !token.isEmpty()) {
        QByteArray clear;
        if (!SecretBox::revealBytes(QString::fromLatin1(token), &clear))
            clear.clear(); // no key any more: the event goes without its token
        // The token is now clear text in memory; the secret mark restored below tells later code
        // that it must not be logged.
        token = clear;
    }
    if (!setText(r.timestamp, timestamp) || !setText(r.transactionId, transactionId)
        || !setText(r.idToken.idToken, token))
        return false;
    r.eventType = eventType;
    r.triggerReason = trigger;
    r.seqNo = seqNo;
    r.offline = offline;
    r.numberOfPhasesUsed = phases;
    r.cableMaxCurrent = cable;
    r.reservationId = reservation;
    r.chargingState = state;
    r.timeSpentCharging = spent;
    r.stoppedReason = reason;
    r.remoteStartId = remote;
    r.idToken.type = tokenType;
    r.evseId = evse;
    r.connectorId = connector;
    r.recordId = recordId;
    r.recordGun = recordGun;
    r.secretIdToken = secret;
    qint32 values = 0;
    s >> values;
    // The count is checked before the resize, so damaged bytes cannot request a huge or negative
    // size.
    if (s.status() != QDataStream::Ok || values < 0 || values > OCPP201_TX_METER_VALUES)
        return false;
    r.meterValue.resize(size_t(values));
    for (_OCPP201_MeterValueType &mv : r.meterValue) {
        QByteArray at;
        qint32 used = 0;
        s >> at >> used;
        if (s.status() != QDataStream::Ok || !setText(mv.timestamp, at) || used < 0 || used > OCPP201_SAMPLED_VALUES)
            return false;
        for (qint32 k = 0; k < used; ++k) {
            quint8 index = 0;
            float value = 0;
            qint32 context = 0, measurand = 0, phase = 0, location = 0, multiplier = 0;
            QByteArray unit;
            s >> index >> value >> context >> measurand >> phase >> location >> unit >> multiplier;
            // The index comes from the bytes and addresses a fixed array of 40, so 39 is the
            // highest accepted. If an index occurs twice, the later sample overwrites the earlier
            // one.
            if (s.status() != QDataStream::Ok || index >= OCPP201_SAMPLED_VALUES)
                return false;
            _OCPP201_SampledValueType &v = mv.sampledValue[index];
            if (!setText(v.unit, unit))
                return false;
            v.value = value;
            v.context = context;
            v.measurand = measurand;
            v.phase = phase;
            v.location = location;
            v.multiplier = multiplier;
        }
    }
    // Bytes left after the last sample mean this is not one whole event, so it is refused even
    // though every field was read.
    return s.atEnd();
}

} // namespace ocpp201txpack
