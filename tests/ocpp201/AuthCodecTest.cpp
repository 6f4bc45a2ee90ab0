// The authorisation codecs on records built in the test: what the readers
// keep of received IdToken texts, and that what the station writes passes
// the OCPP 2.0.1 schemas.
#include "COcpp201Util.h"
#include "COcppSchema.h"
#include "Ocpp201AuthRecords.h"

#include "json/CJsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

::testing::AssertionResult valid(const char *action, ocpp::SchemaKind kind, const QByteArray &payload)
{
    // The failure text carries the action, the payload and the schema's complaint, so a failing
    // EXPECT_TRUE names the message and the member at fault without a debugger.
    const ocpp::SchemaVerdict v = COcppSchema::check(ocpp::OcppVersion::V201, action, kind, payload);
    if (v.valid())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << action << " " << payload.constData() << ": " << v.description;
}

} // namespace

// Runs one payload per row through the reader, then one large payload that overfills the text and
// array fields. The numbers are table indexes, and -1 stands for a value that is missing or not in
// the table.
TEST(AuthCodec, AuthorizeAnswerIsReadAsReceived)
{
    struct Case {
        const char *payload;
        int status, certificateStatus, priority;
        const char *group;
        int groupType;
    };
    // Status names are matched exactly, so "accepted" gives -1 where "Accepted" gives 0. A number
    // sent as text is still read ("7" becomes 7), while "high" gives -1. An unknown name spoils
    // its own field and no other: in the fifth row type "Other" gives -1, yet the group text "G2"
    // is kept.
    const Case cases[] = {
        {R"({"idTokenInfo":{"status":"Accepted","chargingPriority":3,"groupIdToken":{"idToken":"G","type":"Central"}}})",
         0, -1, 3, "G", 0},
        {R"({"idTokenInfo":{"status":"accepted","chargingPriority":"7"}})", -1, -1, 7, "", -1},
        {R"({"idTokenInfo":{"status":"Unknown","chargingPriority":"high"}})", 9, -1, -1, "", -1},
        {R"({"certificateStatus":"certificateRevoked","idTokenInfo":{"status":"Blocked"}})", 1, 3, -1, "", -1},
        {R"({"certificateStatus":"NoSuchThing","idTokenInfo":{"status":"Invalid","groupIdToken":{"idToken":"G2","type":"Other"}}})",
         4, -1, -1, "G2", -1},
        {R"({})", -1, -1, -1, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        // A new record for each payload, so a value left by the previous row cannot satisfy this
        // one.
        auto a = std::make_unique<_OCPP201_CMD01_AuthorizeResponse>();
        COcpp201Util::parseJson01(ocpp::CJsonObject(std::string(c.payload)), *a);
        EXPECT_EQ(a->idTokenInfo.status, c.status);
        EXPECT_EQ(a->certificateStatus, c.certificateStatus);
        EXPECT_EQ(a->idTokenInfo.chargingPriority, c.priority);
        EXPECT_STREQ(a->idTokenInfo.groupIdToken.idToken, c.group);
        EXPECT_EQ(a->idTokenInfo.groupIdToken.type, c.groupType);
    }

    // texts cut to their fields, at most 20 additionalInfo entries
    QJsonArray info;
    // Five entries more than the reader keeps. Entry 19 is the last one with a place and must come
    // out as "A19".
    for (int i = 0; i < 25; ++i)
        info.append(QJsonObject{{"additionalIdToken", QString("A%1").arg(i)}, {"type", "T"}});
    const QJsonObject token{{"idToken", QString(50, 'x')}, {"type", "eMAID"}, {"additionalInfo", info}};
    const QJsonObject payload{
        {"idTokenInfo", QJsonObject{{"status", "Accepted"},
                                    {"cacheExpiryDateTime", "2030-01-01T00:00:00Z"},
                                    {"language1", "de-DE-1996x"},
                                    {"evseId", QJsonArray{1, 2}},
                                    {"groupIdToken", token},
                                    {"personalMessage", QJsonObject{{"format", "UTF8"}, {"content", "Hi"}}}}}};
    auto a = std::make_unique<_OCPP201_CMD01_AuthorizeResponse>();
    COcpp201Util::parseJson01(ocpp::CJsonObject(QJsonDocument(payload).toJson().toStdString()), *a);
    const _OCPP201_IdTokenInfoType &i = a->idTokenInfo;
    // 50 characters were sent and 36 are kept. Building the QByteArray from the field stops at the
    // terminator, so this also shows that the cut text is terminated. language1 is cut in the same
    // way, from 11 characters to 8.
    EXPECT_EQ(QByteArray(i.groupIdToken.idToken), QByteArray(36, 'x'));
    EXPECT_EQ(i.groupIdToken.type, 1);
    EXPECT_STREQ(i.groupIdToken.additionalInfo[19].additionalIdToken, "A19");
    EXPECT_STREQ(i.cacheExpiryDateTime, "2030-01-01T00:00:00Z");
    EXPECT_STREQ(i.language1, "de-DE-19");
    EXPECT_EQ(i.evseId[1], 2);
    // Two EVSE ids were received; the slot behind them holds -1, which sets an unused slot apart
    // from an id of 0.
    EXPECT_EQ(i.evseId[2], -1);
    EXPECT_EQ(i.personalMessage.format, 3);
    EXPECT_STREQ(i.personalMessage.content, "Hi");
}

// Encodes station records and checks them twice: against the schema for form, and by parsing them
// back for the values that the schema alone would not tell apart.
TEST(AuthCodec, StationMessagesPassTheirSchemas)
{
    auto r = std::make_unique<_OCPP201_CMD01_AuthorizeRequest>();
    copyText(r->idToken.idToken, "5b2c1f7e-0d4a-4c3b-9a8e-2f6d1c0b9e7a");
    r->idToken.type = 2;
    QJsonObject p = QJsonDocument::fromJson(COcpp201Util::encodeJson01(*r)).object();
    EXPECT_TRUE(valid("Authorize", ocpp::SchemaKind::Request, COcpp201Util::encodeJson01(*r)));
    EXPECT_EQ(p.value("idToken").toObject().value("type").toString(), QStringLiteral("ISO14443"));
    // Optional members without content have to be absent altogether, not sent as empty texts or
    // arrays.
    EXPECT_FALSE(p.contains("certificate"));
    EXPECT_FALSE(p.contains("iso15118CertificateHashData"));
    EXPECT_FALSE(p.value("idToken").toObject().contains("additionalInfo"));

    // "Local" for the index 5 and for any index outside the table; additionalInfo
    // up to the first entry that lacks a text; hash data when any of it is set
    for (int type : {5, 8, -1}) {
        r->idToken.type = type;
        p = QJsonDocument::fromJson(COcpp201Util::encodeJson01(*r)).object();
        EXPECT_EQ(p.value("idToken").toObject().value("type").toString(), QStringLiteral("Local"));
    }
    copyText(r->idToken.additionalInfo[0].additionalIdToken, "A0");
    copyText(r->idToken.additionalInfo[0].type, "T0");
    // Entry 1 has a token but no type, so it ends the list. Entry 2 is complete but lies behind
    // the gap and is not sent, which leaves an array of size 1.
    copyText(r->idToken.additionalInfo[1].additionalIdToken, "A1");
    copyText(r->idToken.additionalInfo[2].additionalIdToken, "A2");
    copyText(r->idToken.additionalInfo[2].type, "T2");
    copyText(r->iso15118CertificateHashData.issuerNameHash, "aa");
    copyText(r->iso15118CertificateHashData.issuerKeyHash, "bb");
    copyText(r->iso15118CertificateHashData.serialNumber, "01");
    copyText(r->iso15118CertificateHashData.responderURL, "http://ocsp");
    r->iso15118CertificateHashData.hashAlgorithm = 1;
    const QByteArray full = COcpp201Util::encodeJson01(*r);
    EXPECT_TRUE(valid("Authorize", ocpp::SchemaKind::Request, full));
    p = QJsonDocument::fromJson(full).object();
    EXPECT_EQ(p.value("idToken").toObject().value("additionalInfo").toArray().size(), 1);
    // The record holds a single set of hash data, but the message carries it as an array, hence
    // at(0). Index 1 of the algorithm table is SHA384.
    EXPECT_EQ(p.value("iso15118CertificateHashData").toArray().at(0).toObject().value("hashAlgorithm").toString(),
              QStringLiteral("SHA384"));

    _OCPP201_CMD50_SendLocalListResponse list;
    // 7 is no status of this message, yet what is encoded for it must still be a value that the
    // schema allows.
    for (int status : {0, 1, 2, 7}) {
        list.status = status;
        EXPECT_TRUE(valid("SendLocalList", ocpp::SchemaKind::Response, COcpp201Util::encodeJson50(list)));
    }
    _OCPP201_CMD23_GetLocalListVersionResponse version;
    version.versionNumber = 12;
    // Compared byte for byte, so these two answers must also be free of blanks and extra members.
    EXPECT_EQ(COcpp201Util::encodeJson23(version), QByteArray(R"({"versionNumber":12})"));
    _OCPP201_CMD06_ClearCacheResponse cache;
    cache.status = 1;
    EXPECT_EQ(COcpp201Util::encodeJson06(cache), QByteArray(R"({"status":"Rejected"})"));
}

TEST(AuthCodec, SendLocalListOfMoreThanTwentyEntriesReadsNone)
{
    // The payload goes through its text form, as it would when received, and each call fills a new
    // record, so nothing carries over from one request to the next.
    auto read = [](const QJsonObject &payload) {
        auto r = std::make_unique<_OCPP201_CMD50_SendLocalListRequest>();
        COcpp201Util::parseJson50(ocpp::CJsonObject(QJsonDocument(payload).toJson().toStdString()), *r);
        return r;
    };
    QJsonArray entries;
    for (int i = 0; i < 21; ++i)
        entries.append(QJsonObject{{"idToken", QJsonObject{{"idToken", QString("T%1").arg(i)}, {"type", "Local"}}}});
    auto r = read({{"versionNumber", 3}, {"updateType", "Full"}, {"localAuthorizationList", entries}});
    // The count keeps the received 21 although no entry is read, so whoever handles the request
    // can tell an oversized list from an empty one. Entry 0 is empty too: the list is dropped
    // whole, not cut to its first 20.
    EXPECT_EQ(r->localAuthorizationListNum, 21);
    EXPECT_STREQ(r->localAuthorizationList[0].idToken.idToken, "");

    // Down to 20 entries, the largest list that is read. Entry 1 alone gets an idTokenInfo; the
    // others must show status -1, which cannot be confused with Accepted, index 0.
    entries.removeLast();
    entries[1] =
        QJsonObject{{"idToken", QJsonObject{{"idToken", "T1"}, {"type", "Local"}}},
                    {"idTokenInfo", QJsonObject{{"status", "Blocked"},
                                                {"groupIdToken", QJsonObject{{"idToken", "G"}, {"type", "Central"}}}}}};
    r = read({{"versionNumber", 4}, {"updateType", "Differential"}, {"localAuthorizationList", entries}});
    EXPECT_EQ(r->localAuthorizationListNum, 20);
    EXPECT_EQ(r->updateType, 0);
    EXPECT_EQ(r->versionNumber, 4);
    EXPECT_EQ(r->localAuthorizationList[0].idTokenInfo.status, -1) << "no idTokenInfo";
    EXPECT_EQ(r->localAuthorizationList[1].idTokenInfo.status, 1);
    EXPECT_STREQ(r->localAuthorizationList[1].idTokenInfo.groupIdToken.idToken, "G");
    EXPECT_EQ(r->localAuthorizationList[19].idToken.type, 5);

    r = read({{"versionNumber", 5}, {"updateType", "full"}});
    EXPECT_EQ(r->updateType, -1) << "matched exactly";
    // Missing members read as -1, so a request without a version differs from one with version 0,
    // and one without a type differs from Differential, index 0.
    r = read(QJsonObject());
    EXPECT_EQ(r->versionNumber, -1);
    EXPECT_EQ(r->updateType, -1);
}
