// Charger-module link: the report assembler over any byte stream (the same
// frames for any split of it, bounded buffering) and the report decoders over
// every frame it yields. The input is also taken as one report (first byte
// the code, the rest its payload), framed, cut out again and decoded, so the
// decoders see payloads the checksum would otherwise hide from the fuzzer.
#include "FuzzTarget.h"

#include "ccm/CcmFrame.h"
#include "ccm/CcmReports.h"

namespace {

using namespace ccm;

bool sameFrames(const QVector<Frame> &a, const QVector<Frame> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].payload != b[i].payload)
            return false;
    return true;
}

void decode(const Frame &f)
{
    fuzz::require(f.payload.size() <= MAX_REPORT_PAYLOAD, "report payload within the limit");
    switch (f.code) {
    case REP_PARAM_READBACK: {
        const ParamReadback r = parseRep04(f.payload);
        for (const QString &a : r.meterAddress)
            fuzz::require(a.isEmpty() || a.size() == 12, "meter address of 12 digits");
        break;
    }
    case REP_START_STOP_ACCEPTED:
        (void)parseRep10(f.payload);
        break;
    case REP_REAL_DATA: {
        const RealData r = parseRep12(f.payload);
        fuzz::require(r.block.size() == REAL_DATA_BLOCK, "real-data block size");
        (void)r.soc();
        (void)r.currentMerge();
        (void)r.signalBits();
        (void)r.doubleGunMode();
        break;
    }
    case REP_CARD_SWIPE: {
        const CardSwipe c = parseRep16(f.payload);
        fuzz::require(c.cardNumber.size() <= CARD_TEXT_WIDTH && c.physicalNumber.size() <= CARD_TEXT_WIDTH,
                      "card texts within their width");
        break;
    }
    case REP_VEHICLE_ID: {
        const VehicleId v = parseRep18(f.payload);
        fuzz::require(v.text.size() <= 17, "vehicle id within 17 characters");
        fuzz::require(vehicleIdText(v.text, true).size() <= 21 && vehicleIdText(v.text, false).size() <= 17,
                      "stored vehicle id within its width");
        break;
    }
    case REP_CHARGE_RECORD: {
        const ChargeRecordReport r = parseRep24(f.payload);
        fuzz::require(r.batchId.size() <= 46 && r.userId.size() <= 32, "charge record texts within their width");
        break;
    }
    case REP_PAGE_RESULT:
        (void)parseRep28(f.payload);
        break;
    case REP_PILE_INFO:
        for (int guns : {-1, 0, 1, MAX_GUNS, MAX_GUNS + 1})
            (void)parseRep48(f.payload, guns);
        break;
    case REP_MODULE_INFO: {
        const ModuleReport r = parseRep50(f.payload);
        _SYS_ModuleInfo info;
        applyModuleReport(r, info);
        fuzz::require(info.moduleCount <= MODULE_RECORDS_REPORTED, "module count within the records");
        _SYS_ACMeter_info meter;
        applyMeterMeasurements(r, meter);
        break;
    }
    default:
        break;
    }
    (void)isKnownReport(f.code);
    (void)reportAnswerBit(f.code);
}

} // namespace

TCU_FUZZ_TARGET(ccm_frames)
{
    const QByteArray stream(reinterpret_cast<const char *>(data), int(size));

    FrameAssembler whole;
    const QVector<Frame> frames = whole.feed(stream);
    fuzz::require(whole.pending() <= MAX_REPORT_PAYLOAD + FRAME_OVERHEAD, "assembler keeps at most one frame");
    for (const Frame &f : frames)
        decode(f);

    // The same frames whatever the reads look like: split where the first
    // byte says, and byte by byte.
    if (size > 0) {
        const int cut = int(size_t(data[0]) * size / 256);
        FrameAssembler split;
        QVector<Frame> got = split.feed(stream.left(cut));
        got += split.feed(stream.mid(cut));
        fuzz::require(sameFrames(got, frames), "same frames for a split stream");
    }
    if (size <= 2048) {
        FrameAssembler single;
        QVector<Frame> got;
        for (size_t i = 0; i < size; ++i)
            got += single.feed(data + i, 1);
        fuzz::require(sameFrames(got, frames), "same frames byte by byte");
    }

    // The input as one report.
    if (size > 0) {
        Frame f;
        f.code = data[0];
        f.payload = stream.mid(1, MAX_REPORT_PAYLOAD);
        FrameAssembler one;
        const QVector<Frame> got = one.feed(buildReportFrame(f.code, f.payload));
        fuzz::require(got.size() == 1 && got[0].code == f.code && got[0].payload == f.payload,
                      "a built report comes out whole");
        decode(f);
    }
    return 0;
}
