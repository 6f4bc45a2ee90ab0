// Module frame codec: checksums, CRC, meter addresses, every command builder
// and every report parser.
#include "ccm/CcmCommands.h"
#include "ccm/CcmFrame.h"
#include "ccm/CcmReports.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace ccm;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A range past the end gives a shorter array, so a frame that is too short fails its comparison
// instead of being read out of bounds.
QByteArray at(const QByteArray &a, int offset, int n) { return a.mid(offset, n); }

} // namespace

TEST(CcmFrameCodec, ChecksumCrcAndPages)
{
    const QByteArray frame = hex("EBA55A10010001");
    // The checksum is the low byte of the sum: EB + A5 + 5A + 10 + 01 + 00 + 01 = 0x1FC, so 0xFC.
    EXPECT_EQ(checkSum(reinterpret_cast<const uint8_t *>(frame.constData()), frame.size()), 0xFC);
    EXPECT_EQ(checkSum(nullptr, 0), 0);
    const uint8_t two[] = {0x01, 0x02};
    EXPECT_EQ(crc16(two, 2), 0xE181);
    // With no bytes to process, the start value 0xFFFF comes back unchanged.
    EXPECT_EQ(crc16(two, 0), 0xFFFF);
    struct {
        int size, pages;
    } cases[] = {{0, 0}, {1, 1}, {512, 1}, {513, 2}, {1024, 2}, {649728, 1269}};
    // A page holds 512 bytes and a started page counts in full: 513 bytes need 2, while 649728 is
    // exactly 1269 x 512.
    for (const auto &c : cases)
        EXPECT_EQ(pageCount(c.size), c.pages) << c.size;
}

TEST(CcmFrameCodec, MeterAddressBothWays)
{
    uint8_t wire[6];
    ASSERT_TRUE(meterAddrToWire("0A1B2C3D4E5F", wire));
    // The bytes travel in reverse order, so the last pair of the text, 5F, goes first.
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(wire), 6), hex("5F4E3D2C1B0A"));
    ASSERT_TRUE(meterAddrToWire("0a1b2c3d4e5f", wire));
    // Small letters are accepted on the way in; the way back writes capitals, so the text need not
    // come back as it was given.
    EXPECT_EQ(meterAddrFromWire(wire), "0A1B2C3D4E5F");
    const uint8_t one[6] = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(meterAddrFromWire(one), "000000000001");
    // The buffer still holds a good address when the first of these is tried. The zeros show that
    // a refusal clears it, so an old address cannot be sent by mistake.
    for (const char *bad : {"", "0A1B2C3D4E5", "0A1B2C3D4E5F0", "0A1B2C3D4E5G", " A1B2C3D4E5F"}) {
        EXPECT_FALSE(meterAddrToWire(bad, wire)) << bad;
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(wire), 6), QByteArray(6, '\0')) << bad;
    }
}

TEST(CcmFrameCodec, CommandFrameCarriesTrailingZero)
{
    const QByteArray f = buildCommandFrame(CMD_CARD_ACK, buildCmd15(3));
    // Magic, code 0x15, length 1 with its low byte first, payload, checksum, then a zero that the
    // length does not count: 3 + 1 + 2 + 1 + 1 + 1 = 9 bytes.
    EXPECT_EQ(f, hex("EA5AA5150100") + QByteArray(1, 3) + QByteArray(1, char(0xEA + 0x5A + 0xA5 + 0x15 + 1 + 3))
                     + QByteArray(1, '\0'));
    EXPECT_EQ(f.size(), 9);
    // A report has its own magic, EB A5 5A, and ends at the checksum with no zero after it.
    EXPECT_EQ(buildReportFrame(0x10, hex("01")), hex("EBA55A10010001FC"));
}

TEST(CcmFrameCodec, CommandLengthsAndAnswerBits)
{
    struct {
        uint8_t code;
        int len;
        int bit;
    } table[] = {{0x01, 300, 2}, {0x03, 1, 4},  {0x09, 13, 16}, {0x11, 85, 0}, {0x13, 6, 20},
                 {0x15, 1, 0},   {0x17, 1, 0},  {0x21, 85, 34}, {0x23, 1, 0},  {0x27, 524, 40},
                 {0x47, 128, 0}, {0x49, 30, 0}, {0x05, 0, 0}};
    // The bit is the code of the report that answers the command, read as a number: 0x09 is
    // answered by 0x10, so 16, and 0x27 by 0x28, so 40. Bit 0 means that no answer is awaited.
    for (const auto &t : table) {
        EXPECT_EQ(commandLength(t.code), t.len) << int(t.code);
        EXPECT_EQ(commandAnswerBit(t.code), t.bit) << int(t.code);
    }
}

TEST(CcmFrameCodec, PileParameters01)
{
    PileParams p;
    p.pileCode = "PILE-0001";
    p.gunCount = 2;
    p.maxCurrent = 2500;
    p.maxPower = 0x0102;
    p.lowCurrentStop = 50;
    p.meters[0] = {true, "7", "0A1B2C3D4E5F"}; // sent
    p.meters[1] = {false, "8", "000000000002"}; // not changed
    p.meters[2] = {true, "", "000000000003"}; // no maker
    p.meters[3] = {true, "9", "00000000003"}; // address not 12 digits
    p.socStrategy = 5;
    p.japCheck = 1;
    const QByteArray b = buildCmd01(p);
    ASSERT_EQ(b.size(), 300);
    // The pile code has a fixed width of 32 bytes; its 9 characters are followed by 23 zeros.
    EXPECT_EQ(at(b, 0, 32), QByteArray("PILE-0001") + QByteArray(23, '\0'));
    // After the gun count come 16-bit values, low byte first: 2500 is 0x09C4 and is sent as C4 09,
    // and 50 as 32 00.
    EXPECT_EQ(at(b, 32, 7), hex("02C4090201"
                                "3200"));
    // Three tables of twelve meters follow: flags at 39, makers at 51 and addresses of six bytes
    // at 63, ending at 63 + 72 = 135. Meters 1 to 3 each miss one condition and stay zero in all
    // three tables, not just in the one concerned.
    EXPECT_EQ(at(b, 39, 12), hex("01") + QByteArray(11, '\0'));
    EXPECT_EQ(at(b, 51, 12), hex("07") + QByteArray(11, '\0'));
    EXPECT_EQ(at(b, 63, 6), hex("5F4E3D2C1B0A"));
    EXPECT_EQ(at(b, 69, 66), QByteArray(66, '\0'));
    // The two single settings stand right behind the address table, and zeros fill the frame up to
    // its fixed 300 bytes.
    EXPECT_EQ(at(b, 135, 2), hex("0501"));
    EXPECT_EQ(at(b, 137, 163), QByteArray(163, '\0'));
}

TEST(CcmFrameCodec, SmallCommands)
{
    Gun_Data_struct g;
    g.W_Start_CMD = 2;
    g.W_Stop_CMD = 1;
    g.BlindCharge_Start = 1;
    g.W_BlindVoltage = 0x1234;
    g.W_BlindCurrent = 0x0056;
    EXPECT_EQ(buildCmd03(), hex("01"));
    // The first byte is the gun, the second W_Start_CMD and the last the third argument. Bytes 2
    // to 10 stay zero and keep the length at the 13 listed for 0x09.
    EXPECT_EQ(buildCmd09(4, g, 2), hex("0402000000000000000000"
                                       "0102"));
    // Voltage and current go low byte first, so 0x1234 becomes 34 12.
    EXPECT_EQ(buildCmd13(4, g), hex("040134125600"));
    EXPECT_EQ(buildCmd15(0), hex("00"));
    EXPECT_EQ(buildCmd17(7), hex("07"));
    EXPECT_EQ(buildCmd23(), hex("00"));
}

TEST(CcmFrameCodec, StationStatus11)
{
    StationStatus s;
    s.platformLinkUp = 1;
    s.epochSeconds = 0x11223344;
    s.softReset = 1;
    s.hardReset = 0;
    s.gunCount = 2;
    // Every slot is filled although gunCount is 2, so that a value copied from beyond the count
    // would show up.
    for (int slot = 0; slot < GUN_SLOTS; ++slot) {
        s.workStatus[slot] = uint8_t(slot + 1);
        s.powerLimit[slot] = int16_t(100 + slot);
        s.currentLimit[slot] = int16_t(0x0200 + slot);
        s.outputCtrl[slot] = 9;
    }
    const QByteArray b = buildCmd11(s);
    ASSERT_EQ(b.size(), 85);
    // The time 0x11223344 goes out as 44 33 22 11, between the link flag and the two reset flags.
    EXPECT_EQ(at(b, 0, 7), hex("01443322110100"));
    // Slot 0 is sent in addition to guns 1 and 2, so a gun count of 2 fills three entries of the
    // thirteen.
    EXPECT_EQ(at(b, 7, 13), hex("010203") + QByteArray(10, '\0')); // slots above the gun count stay 0
    // Each slot has five bytes: power limit, current limit and output control. For slot 0, 100,
    // 0x0200 and 9 become 64 00, 00 02 and 09. Thirteen slots take 65 bytes, and 20 + 65 = 85.
    EXPECT_EQ(at(b, 20, 15), hex("6400000209"
                                 "6500010209"
                                 "6600020209"));
    EXPECT_EQ(at(b, 35, 50), QByteArray(50, '\0'));
}

TEST(CcmFrameCodec, ChargeEnd21)
{
    Gun_Data_struct g;
    g.Stop_Code = 0x0133;
    g.Fail_Code = 0x0244;
    copyText(g.BatchID, "TX-1");
    copyText(g.USER_ID, "123456789012345678901234567890123456"); // wider than the frame's 32
    g.R_Startup = 1;
    const QByteArray stopping = buildCmd21(2, 3, g);
    ASSERT_EQ(stopping.size(), 85);
    // Only the low byte of each code fits: 0x0133 is sent as 33 and 0x0244 as 44.
    EXPECT_EQ(at(stopping, 0, 4), hex("02013344"));
    EXPECT_EQ(at(stopping, 4, 48), QByteArray("TX-1") + QByteArray(44, '\0'));
    // The 36 characters are cut at 32 with no terminator, so that the byte at 84 keeps its own
    // value.
    EXPECT_EQ(at(stopping, 52, 32), QByteArray("12345678901234567890123456789012"));
    EXPECT_EQ(stopping.at(84), 1);
    const QByteArray charging = buildCmd21(2, 2, g);
    // With 2 as the second argument the flag and both codes are sent as zero, although the gun
    // data still holds the codes.
    EXPECT_EQ(at(charging, 0, 4), hex("02000000"));
}

TEST(CcmFrameCodec, FirmwarePage27)
{
    // One byte more than a page, so the second page consists almost wholly of padding.
    QByteArray file(513, '\x11');
    const FirmwareImage img = FirmwareImage::fromBytes(file);
    EXPECT_EQ(img.pages, 2);
    ASSERT_EQ(img.padded.size(), 1024);
    EXPECT_EQ(img.padded.mid(513), QByteArray(511, char(0xFF)));
    // The image CRC is taken over the padded 1024 bytes, not over the 513 bytes of the file.
    EXPECT_EQ(img.crc, crc16(reinterpret_cast<const uint8_t *>(img.padded.constData()), 1024));
    const QByteArray p2 = buildCmd27(img, 2);
    ASSERT_EQ(p2.size(), 524);
    // The header has 10 bytes, with the image CRC at 6 and 7, low byte first. With 512 bytes of
    // data and 2 of page CRC this makes 524.
    EXPECT_EQ(at(p2, 0, 10), hex("01020000"
                                 "0200")
                                 + QByteArray(1, char(img.crc & 0xFF)) + QByteArray(1, char(img.crc >> 8))
                                 + hex("0200"));
    EXPECT_EQ(at(p2, 10, 512), img.padded.mid(512));
    // This second CRC covers the 512 bytes of this page alone, unlike the one in the header, which
    // covers the image.
    const uint16_t pageCrc = crc16(reinterpret_cast<const uint8_t *>(img.padded.constData()) + 512, 512);
    EXPECT_EQ(uint8_t(p2.at(522)), pageCrc & 0xFF);
    EXPECT_EQ(uint8_t(p2.at(523)), pageCrc >> 8);
    // Pages are counted from 1, so for two pages both 0 and 3 are outside and give an empty array
    // instead of a frame.
    EXPECT_TRUE(buildCmd27(img, 0).isEmpty());
    EXPECT_TRUE(buildCmd27(img, 3).isEmpty());
}

TEST(CcmFrameCodec, PileConfig47AndMeter49)
{
    PileConfig c;
    c.maintainCmd = 3;
    c.maintainValue = 0x01020304;
    c.gunCount = 2;
    c.auxVoltage[1] = 1;
    c.auxVoltage[2] = 2;
    c.auxVoltage[3] = 2; // beyond the gun count
    const QByteArray b = buildCmd47(c);
    ASSERT_EQ(b.size(), 128);
    // After the command and its value, low byte first, comes one byte per slot starting at slot 0:
    // 00, 01, 02. Slot 3 was set to 2 but stays 00.
    EXPECT_EQ(at(b, 0, 9), hex("03040302010001"
                               "0200"));
    EXPECT_EQ(at(b, 9, 119), QByteArray(119, '\0'));

    _SYS_ACMeter_ctrlInfo ctrl;
    ctrl.Ctrl_ACMeterEnable = 1;
    ctrl.Ctrl_ACMeterResoluRatio = 1;
    ctrl.Ctrl_ACMeterCurrentTransRate = 0x0190;
    copyText(ctrl.Ctrl_ACMeterComAddr, "0A1B2C3D4E5F");
    // The first byte is the meter number passed in. The ratio 0x0190 goes out as 90 01 and the
    // address in reverse; zeros fill up to 30 bytes.
    EXPECT_EQ(buildCmd49(1, ctrl), hex("0101019001"
                                       "5F4E3D2C1B0A")
                                       + QByteArray(19, '\0'));
    // A bad address leaves only the address bytes at zero and the other settings are still sent,
    // whereas command 01 leaves such a meter out altogether.
    copyText(ctrl.Ctrl_ACMeterComAddr, "12345");
    EXPECT_EQ(buildCmd49(0, ctrl), hex("0001019001") + QByteArray(25, '\0'));
}

TEST(CcmFrameCodec, ReportCatalogue)
{
    for (int code = 0; code < 256; ++code) {
        static const int known_codes[] = {0x02, 0x04, 0x06, 0x08, 0x10, 0x12, 0x14, 0x16,
                                          0x18, 0x20, 0x22, 0x24, 0x28, 0x48, 0x50};
        const bool known = std::find(std::begin(known_codes), std::end(known_codes), code) != std::end(known_codes);
        // All 256 codes are tried, so a code that becomes known without being added to the list
        // fails here too.
        EXPECT_EQ(isKnownReport(uint8_t(code)), known) << code;
    }
    struct {
        uint8_t code;
        int bit;
    } bits[] = {{0x02, 2},  {0x04, 4},  {0x10, 16}, {0x14, 20}, {0x20, 32},
                {0x22, 34}, {0x28, 40}, {0x12, 0},  {0x16, 0},  {0x06, 0}};
    // The bit equals the report's own code, so it matches commandAnswerBit of the command
    // answered: 0x28 gives 40, as command 0x27 does. The reports listed with 0 settle no waiting
    // command.
    for (const auto &b : bits)
        EXPECT_EQ(reportAnswerBit(b.code), b.bit) << int(b.code);
}

TEST(CcmFrameCodec, ParamReadback04)
{
    // The report uses the offsets of buildCmd01: values from 33, makers from 51, addresses from 63
    // to the end at 135.
    QByteArray p(135, '\0');
    p.replace(33, 6,
              hex("C4090201"
                  "3200"));
    p[51] = 7;
    p[52] = 8;
    p.replace(63, 6, hex("5F4E3D2C1B0A"));
    p.replace(69, 6, hex("010000000000"));
    const ParamReadback r = parseRep04(p);
    EXPECT_EQ(r.maxCurrent, 2500);
    EXPECT_EQ(r.maxPower, 0x0102);
    EXPECT_EQ(r.lowCurrentStop, 50);
    EXPECT_EQ(r.meterMaker[0], 7);
    EXPECT_EQ(r.meterMaker[1], 8);
    EXPECT_EQ(r.meterAddress[0], "0A1B2C3D4E5F");
    EXPECT_EQ(r.meterAddress[1], "000000000001");
    // The twelfth address starts at 63 + 11 x 6 = 129, the last place where six bytes fit. Zero
    // bytes read as twelve zeros, not as an empty text.
    EXPECT_EQ(r.meterAddress[11], "000000000000");
    EXPECT_EQ(parseRep04(QByteArray()).maxCurrent, 0); // short report reads zeros
}

TEST(CcmFrameCodec, RealData12)
{
    QByteArray p(107, '\0');
    // The 17 bytes are version (2), sub version, gun, status, sub status, plug, then code, voltage
    // and current with 2 bytes each and the meter with 4, all low byte first: 2C 01 is 0x012C, so
    // 300.
    p.replace(0, 17,
              hex("0201"
                  "05"
                  "03"
                  "02"
                  "04"
                  "02"
                  "2C01"
                  "D00F"
                  "9CFF"
                  "78563412"));
    // The block is the rest of the report from byte 17 on, 107 - 17 = 90 bytes, so this byte has
    // index 0 in it and p[106] has index 89.
    p[17] = 55;
    p.replace(69, 2, hex("0100"));
    p.replace(71, 2, hex("8000"));
    p.replace(83, 2, hex("0200"));
    p[106] = char(0xAB);
    const RealData r = parseRep12(p);
    EXPECT_EQ(r.version, 0x0102);
    EXPECT_EQ(r.subVersion, 5);
    EXPECT_EQ(r.gun, 3);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.subStatus, 4);
    EXPECT_TRUE(r.plugged);
    EXPECT_EQ(r.code, 300);
    EXPECT_EQ(r.voltage, 4048);
    // The current is signed: 0xFF9C read without a sign would be 65436.
    EXPECT_EQ(r.current, -100);
    EXPECT_EQ(r.meterWh, 0x12345678u);
    ASSERT_EQ(r.block.size(), 90);
    EXPECT_EQ(r.soc(), 55);
    EXPECT_EQ(r.currentMerge(), 1);
    EXPECT_EQ(r.signalBits(), 0x80);
    EXPECT_EQ(r.doubleGunMode(), 2);
    EXPECT_EQ(uint8_t(r.block.at(89)), 0xAB);
    // Plug byte other than 2 is not connected; a short report reads zeros.
    p[6] = 1;
    EXPECT_FALSE(parseRep12(p).plugged);
    // Ten bytes end before the meter value at 13.
    EXPECT_EQ(parseRep12(p.left(10)).meterWh, 0u);

    // The block lands on the record's named fields.
    Gun_Data_struct g;
    // The block is copied as raw bytes, so the fields of the record must lie at the same offsets
    // as the accessors above use. A field moved or resized in Gun_Data_struct shows up here.
    std::memcpy(g.R_BMS_Block, r.block.constData(), 90);
    EXPECT_EQ(int(g.R_SOC), 55);
    EXPECT_EQ(int(g.R_DoubleGunState), 1);
    EXPECT_EQ(int(g.R_SignalBits), 0x80);
    EXPECT_EQ(int(g.doubleGunMode), 2);
}

TEST(CcmFrameCodec, CardVinRecordPageAndPileInfo)
{
    const QByteArray card = QByteArray(1, 2) + QByteArray("CARD0001").leftJustified(32, '\0')
                            + QByteArray("12345678901234567890123456789012") + hex("0304");
    const CardSwipe c = parseRep16(card);
    EXPECT_EQ(c.slot, 2);
    // The card number ends at its first zero byte, so the padding to 32 is not part of it.
    EXPECT_EQ(c.cardNumber, "CARD0001");
    EXPECT_EQ(c.physicalNumber, "12345678901234567890123456789012"); // full width, no NUL
    EXPECT_EQ(c.cardType, 3);
    EXPECT_EQ(c.cardMode, 4);

    const VehicleId v = parseRep18(QByteArray(1, 1) + "LSVAU2180N2183294");
    EXPECT_EQ(v.gun, 1);
    EXPECT_EQ(v.text, "LSVAU2180N2183294");

    // Batch id at 4, user id at 52 and start mode at 84 lie where buildCmd21 puts them.
    QByteArray rec(85, '\0');
    rec[0] = 2;
    rec[2] = 41;
    rec.replace(4, 48, QByteArray(48, 'B'));
    rec.replace(52, 6, "USER-1");
    rec[84] = 3;
    const ChargeRecordReport cr = parseRep24(rec);
    EXPECT_EQ(cr.gun, 2);
    EXPECT_EQ(cr.stopCode, 41);
    // The 48 bytes hold no terminator, and the text is cut to 46 characters.
    EXPECT_EQ(cr.batchId, QByteArray(46, 'B'));
    EXPECT_EQ(cr.userId, "USER-1");
    EXPECT_EQ(cr.startMode, 3);

    const PageResult pr = parseRep28(hex("050001"));
    EXPECT_EQ(pr.page, 5);
    EXPECT_EQ(pr.result, 1);

    // Six 16-bit values, one byte for the pile, then one byte per slot starting at slot 0. With
    // two guns the last byte, 0C, belongs to slot 3 and is not taken over.
    QByteArray info = hex("010002000300040005000600"
                          "07"
                          "00"
                          "0A0B0C");
    const PileInfo pi = parseRep48(info, 2);
    EXPECT_EQ(pi.values[0], 1);
    EXPECT_EQ(pi.values[5], 6);
    EXPECT_EQ(pi.pileByte, 7);
    EXPECT_EQ(pi.gunByte[1], 0x0A);
    EXPECT_EQ(pi.gunByte[2], 0x0B);
    EXPECT_EQ(pi.gunByte[3], 0); // beyond the gun count
}

TEST(CcmFrameCodec, VehicleIdText)
{
    struct {
        const char *raw;
        bool option;
        const char *want;
    } cases[] = {
        {"LSVAU2180N2183294", false, "LSVAU2180N2183294"},
        {"LSVAU2180N2183294", true, "VIN:LSVAU2180N2183294"},
        {"AA:BB:CC:DD:EE:FF", true, "MAC:AABBCCDDEEFF"},
        {"AA:BB:CC:DD:EEFF", true, "VIN:AA:BB:CC:DD:EEFF"},
    };
    for (const auto &c : cases) {
        // Without the option the text passes unchanged. With it, six pairs parted by colons become
        // a MAC without colons. The last row lacks one colon, so it counts as a VIN and keeps the
        // others.
        const QByteArray text = vehicleIdText(c.raw, c.option);
        EXPECT_EQ(text, QByteArray(c.want)) << c.raw;
        // Prefix, 17 characters and the terminator fit the record field.
        Gun_Data_struct g;
        // The mark would change if the copy ran out of R_VIN into this field. The longest text
        // needs 4 + 17 + 1 = 22 bytes.
        g.R_DataFresh = 0x5A;
        copyText(g.R_VIN, text);
        EXPECT_EQ(textOf(g.R_VIN), text);
        EXPECT_EQ(int(g.R_DataFresh), 0x5A);
    }
}

TEST(CcmFrameCodec, ModuleReport50)
{
    QByteArray p(719, '\0');
    p[0] = 75;
    p[1] = 76;
    p[2] = 4;
    // Bits are set at both ends of the 64-bit value, so a wrong byte order or a value cut to 32
    // bits would be noticed.
    p.replace(3, 8, hex("0F00000000000080"));
    p[11] = 2;
    // Two module records of 17 bytes start at 12 and are numbered 1 to 34. The second record
    // therefore ends in 33 and 34, which form status2 with the low byte first.
    for (int i = 0; i < 17 * 2; ++i)
        p[12 + i] = char(i + 1);
    p[680] = 0x10;
    p[708] = 0x20;
    p[709] = 1;
    p[710] = 1;
    p.replace(711, 2, hex("9001"));
    p.replace(713, 6, hex("5F4E3D2C1B0A"));
    const ModuleReport r = parseRep50(p);
    EXPECT_EQ(r.fanAlarm, 0x800000000000000FULL);
    EXPECT_EQ(r.meterTransRate, 400);
    EXPECT_EQ(r.meterAddress, "0A1B2C3D4E5F");

    _SYS_ModuleInfo info;
    applyModuleReport(r, info);
    EXPECT_EQ(int(info.CabinetTemp1), 75);
    EXPECT_EQ(int(info.FanNum), 4);
    EXPECT_EQ(int(info.moduleCount), 2);
    EXPECT_EQ(int(info.modules[0].byte0), 1);
    EXPECT_EQ(int(info.modules[1].status2), 33 | (34 << 8));

    _SYS_ACMeter_info meter;
    applyMeterMeasurements(r, meter);
    EXPECT_EQ(int(meter.power[0]), 0x10);
    // Byte 708 is not the lowest byte of its value, hence the shift.
    EXPECT_EQ(meter.current[2] >> 8, 0x20);

    // 40 records (or 0) is taken as none: table cleared, count 0.
    for (int count : {40, 0, 255}) {
        // 39 records of 17 bytes from 12 end at 675, but 40 would run to 692, over the meter
        // values at 680. The info still holds the two modules from above on the first pass, so the
        // zeros prove that the old table is cleared.
        p[11] = char(count);
        applyModuleReport(parseRep50(p), info);
        EXPECT_EQ(int(info.moduleCount), 0) << count;
        EXPECT_EQ(int(info.modules[0].byte0), 0) << count;
    }
}
