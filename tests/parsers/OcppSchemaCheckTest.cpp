// The shared OCPP schema check: the embedded sets, the verdict of each kind of
// breach with the member it names, both versions' spellings, and the rules
// that differ from a plain reading of the schemas.
#include "COcpp16Util.h"
#include "COcppSchema.h"
#include "SchemaSamples.h"

#include <gtest/gtest.h>

using ocpp::OcppVersion;
using ocpp::RpcError;
using ocpp::SchemaKind;

namespace {

// Checks a payload against the 1.6 set, as a request unless the caller asks for the response
// schema.
ocpp::SchemaVerdict check16(const char *action, const char *payload, SchemaKind kind = SchemaKind::Request)
{
    return COcppSchema::check(OcppVersion::V16, action, kind, QByteArray(payload));
}

} // namespace

TEST(OcppSchemaCheck, EveryActionOfTheCatalogueHasBothSchemasAndTheirSamplesPass)
{
    // Both sets must load before anything else is worth checking, so a failure here ends the test.
    ASSERT_TRUE(COcppSchema::preload(OcppVersion::V16));
    ASSERT_TRUE(COcppSchema::preload(OcppVersion::V201));
    int actions = 0;
    for (int a = 1; a < OCPP16_ACTION_SLOTS; ++a) {
        // The action numbers have gaps, and a number without an action gives an empty name, which
        // is skipped and not counted.
        const char *name = COcpp16Util::getCmdName(a);
        if (!*name)
            continue;
        ++actions;
        EXPECT_TRUE(COcppSchema::hasSchema(OcppVersion::V16, name, SchemaKind::Request)) << name;
        EXPECT_TRUE(COcppSchema::hasSchema(OcppVersion::V16, name, SchemaKind::Response)) << name;
    }
    EXPECT_EQ(actions, 36);

    // every schema of both sets accepts its own full and minimal instances
    for (OcppVersion v : {OcppVersion::V16, OcppVersion::V201}) {
        const auto schemas = testsupport::schemasByName(COcppSchema::document(v));
        // The 36 catalogue actions account for 72 of the 78 schemas in the 1.6 set, so the loop
        // below also covers schemas that the catalogue walk above does not reach.
        EXPECT_EQ(schemas.size(), v == OcppVersion::V16 ? 78u : 128u);
        for (const auto &entry : schemas) {
            const std::string &name = entry.first;
            // A schema name is the action and a suffix, split at the last dot. A suffix other than
            // ".req" is taken as a response.
            const size_t dot = name.rfind('.');
            const std::string action = name.substr(0, dot);
            const SchemaKind kind = name.substr(dot) == ".req" ? SchemaKind::Request : SchemaKind::Response;
            // The first round asks for every member, full-length texts and three items per array,
            // which shows that the upper limits are inclusive. The second turns all of that off,
            // which shows that optional members may be left out.
            for (bool all : {true, false}) {
                testsupport::SampleShape shape;
                shape.allMembers = all;
                shape.fullLength = all;
                shape.arrayItems = all ? 3 : 0;
                const std::string text = testsupport::sampleOf(entry.second, shape).dump();
                const ocpp::SchemaVerdict r =
                    COcppSchema::check(v, action.c_str(), kind, QByteArray::fromStdString(text));
                EXPECT_TRUE(r.valid()) << name << " " << r.description << "\n" << text;
            }
        }
    }
}

TEST(OcppSchemaCheck, EachBreachGivesItsCodeAndNamesTheMember)
{
    struct Case {
        const char *action;
        const char *payload;
        RpcError error;
        const char *description;
    };
    // A nested profile that differs only in its limit, filled in for %1: "ten" is of the wrong
    // type, 7.3 lies on the 0.1 step and 7.35 falls between two steps.
    const char *const profile =
        R"("csChargingProfiles":{"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":%1}]}})";
    const std::string limitText = QString::fromLatin1(profile).arg(QStringLiteral("\"ten\"")).toStdString();
    const std::string goodProfile = QString::fromLatin1(profile).arg(QStringLiteral("7.3")).toStdString();
    const std::string offStep = QString::fromLatin1(profile).arg(QStringLiteral("7.35")).toStdString();
    // The table below keeps bare pointers into these strings, so they need names that live as long
    // as the loop; c_str() of a temporary would dangle.
    const std::string setLimitText = "{\"connectorId\":1," + limitText + "}";
    const std::string setGood = "{\"connectorId\":1," + goodProfile + "}";
    const std::string setOffStep = "{\"connectorId\":1," + offStep + "}";
    // A description is the path to the member, a colon and the breach. Array positions count from
    // 0, so the 2 in ["a",2] is key[1]. The 26 letters are over the 20 that idTag allows. The
    // value 7.3 has to pass although neither it nor 0.1 is exact in binary, so a plain
    // floating-point remainder would refuse it.
    const Case cases[] = {
        {"RemoteStartTransaction", R"({"connectorId":"one","idTag":"TAG1"})", RpcError::TypeConstraintViolation,
         "connectorId: wrong type"},
        {"RemoteStartTransaction", R"({"connectorId":1})", RpcError::OccurrenceConstraintViolation, "idTag: missing"},
        {"ChangeAvailability", R"({"connectorId":1,"type":"Broken"})", RpcError::PropertyConstraintViolation,
         "type: not an allowed value"},
        {"RemoteStartTransaction", R"({"idTag":"ABCDEFGHIJKLMNOPQRSTUVWXYZ"})", RpcError::PropertyConstraintViolation,
         "idTag: too long"},
        {"ChangeConfiguration", R"({"key":"HeartbeatInterval","value":"60","note":1})",
         RpcError::PropertyConstraintViolation, "note: not allowed"},
        {"ChangeAvailability", R"({"connectorId":-1,"type":"Operative"})", RpcError::PropertyConstraintViolation,
         "connectorId: out of range"},
        {"SetChargingProfile", setLimitText.c_str(), RpcError::TypeConstraintViolation,
         "csChargingProfiles.chargingSchedule.chargingSchedulePeriod[0].limit: wrong type"},
        {"SetChargingProfile", setOffStep.c_str(), RpcError::PropertyConstraintViolation,
         "csChargingProfiles.chargingSchedule.chargingSchedulePeriod[0].limit: not a multiple of its step"},
        {"GetConfiguration", R"({"key":["a",2]})", RpcError::TypeConstraintViolation, "key[1]: wrong type"},
        {"RemoteStartTransaction", "[1]", RpcError::FormationViolation, "payload is not an object"},
        {"RemoteStartTransaction", R"({"idTag":)", RpcError::FormationViolation, "payload is not JSON"},
        {"RemoteStartTransaction", "", RpcError::FormationViolation, "payload is not JSON"},
        {"FooBar", "{}", RpcError::NotImplemented, "no schema for the action"},
        // an integer written as a number with a fraction or an exponent is no integer
        {"RemoteStartTransaction", R"({"connectorId":1.0,"idTag":"A"})", RpcError::TypeConstraintViolation,
         "connectorId: wrong type"},
        {"RemoteStartTransaction", R"({"connectorId":1e0,"idTag":"A"})", RpcError::TypeConstraintViolation,
         "connectorId: wrong type"},
        {"ChangeAvailability", R"({"connectorId":1e-400,"type":"Inoperative"})", RpcError::TypeConstraintViolation,
         "connectorId: wrong type"},
        // valid: decimals on a 0.1 step, no "format" check, the 20 characters of idTag
        {"SetChargingProfile", setGood.c_str(), RpcError::None, ""},
        {"RemoteStartTransaction", R"({"connectorId":1,"idTag":"ABCDEFGHIJKLMNOPQRST"})", RpcError::None, ""},
        {"ReserveNow", R"({"connectorId":0,"expiryDate":"tomorrow","idTag":"T","reservationId":7})", RpcError::None,
         ""},
    };
    // Code and description are both compared in full, so rewording a description in the checker
    // breaks this table.
    for (const Case &c : cases) {
        const ocpp::SchemaVerdict r = check16(c.action, c.payload);
        EXPECT_EQ(r.error, c.error) << c.action << " " << c.payload << " -> " << r.description;
        EXPECT_EQ(r.description, c.description) << c.action << " " << c.payload;
    }

    // answers are checked against the response schemas
    EXPECT_EQ(check16("BootNotification", R"({"status":"Maybe","currentTime":"x","interval":1})", SchemaKind::Response)
                  .description,
              "status: not an allowed value");
    // Both currentTime and interval are absent here, so only the code is compared and not which of
    // the two gets named.
    EXPECT_EQ(check16("BootNotification", R"({"status":"Accepted"})", SchemaKind::Response).error,
              RpcError::OccurrenceConstraintViolation);
    // A currentTime of "x" passes because date formats are not checked; code that uses the time
    // has to parse it and handle a failure itself.
    EXPECT_TRUE(
        check16("BootNotification", R"({"status":"Accepted","currentTime":"x","interval":1})", SchemaKind::Response)
            .valid());
}

// One kind of breach has a different wire text in each version, and the verdict's code() picks it.
// The 1.6 text "OccurenceConstraintViolation" with a single r is the protocol's own spelling and
// must stay so, while 2.0.1 has two. Broken JSON is "FormationViolation" in 1.6 and
// "FormatViolation" in 2.0.1.
TEST(OcppSchemaCheck, EachVersionSpellsItsOwnCodes)
{
    const ocpp::SchemaVerdict missing16 = check16("Authorize", "{}");
    const ocpp::SchemaVerdict broken16 = check16("Authorize", "{");
    const ocpp::SchemaVerdict missing201 =
        COcppSchema::check(OcppVersion::V201, "Authorize", SchemaKind::Request, QByteArray("{}"));
    const ocpp::SchemaVerdict broken201 =
        COcppSchema::check(OcppVersion::V201, "Authorize", SchemaKind::Request, QByteArray("{"));
    EXPECT_STREQ(missing16.code(), "OccurenceConstraintViolation");
    EXPECT_STREQ(broken16.code(), "FormationViolation");
    EXPECT_STREQ(missing201.code(), "OccurrenceConstraintViolation");
    EXPECT_EQ(missing201.description, "idToken: missing");
    EXPECT_STREQ(broken201.code(), "FormatViolation");
    EXPECT_STREQ(check16("Authorize", R"({"idTag":1})").code(), "TypeConstraintViolation");
    // A valid payload has an empty code, not a null one, so the text can be compared without a
    // check.
    EXPECT_STREQ(check16("Authorize", R"({"idTag":"x"})").code(), "");

    // 2.0.1 ranges and item counts, which the 1.6 set does not have
    EXPECT_EQ(COcppSchema::check(OcppVersion::V201, "GetVariables", SchemaKind::Request,
                                 QByteArray(R"({"getVariableData":[]})"))
                  .description,
              "getVariableData: too few items");
    // An array with too few items counts as a breach of occurrence, like a missing member, and not
    // as one of the value's range.
    EXPECT_STREQ(COcppSchema::check(OcppVersion::V201, "GetVariables", SchemaKind::Request,
                                    QByteArray(R"({"getVariableData":[]})"))
                     .code(),
                 "OccurrenceConstraintViolation");
}

// OCPP integers are 32-bit: an id beyond that is of the wrong type (it would
// otherwise be read wrapped into another EVSE or the whole station), and an
// EVSE or connector id below 0 is out of range, in both versions.
TEST(OcppSchemaCheck, IdsOutsideTheirRangeAreRefused)
{
    struct Message {
        OcppVersion version;
        const char *action;
        const char *shape; // %1: the id's text
        const char *member;
    };
    // Each shape is tried with each id below, 65 payloads in all. They place the id at the top
    // level and inside a nested object, so the limits are shown to hold at both depths and the
    // path in the description is tested along with them.
    const Message messages[] = {
        {OcppVersion::V201, "ChangeAvailability", R"({"operationalStatus":"Inoperative","evse":{"id":%1}})", "evse.id"},
        {OcppVersion::V201, "ChangeAvailability",
         R"({"operationalStatus":"Inoperative","evse":{"id":1,"connectorId":%1}})", "evse.connectorId"},
        {OcppVersion::V201, "SetChargingProfile",
         R"({"evseId":%1,"chargingProfile":{"id":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile",)"
         R"("chargingProfileKind":"Relative","chargingSchedule":[{"id":1,"chargingRateUnit":"A",)"
         R"("chargingSchedulePeriod":[{"startPeriod":0,"limit":16}]}]}})",
         "evseId"},
        {OcppVersion::V201, "RequestStartTransaction",
         R"({"evseId":%1,"remoteStartId":1,"idToken":{"idToken":"A1","type":"Central"}})", "evseId"},
        {OcppVersion::V16, "RemoteStartTransaction", R"({"connectorId":%1,"idTag":"A1"})", "connectorId"},
    };
    struct Case {
        const char *id;
        RpcError error;
        const char *what;
    };
    // The 32-bit test comes before the range test: -2147483648 still fits and is out of range,
    // while -2147483649 is of the wrong type although it is negative too. Cut to 32 bits,
    // 4294967296 would become 0 and 4294967298 would become 2, both of them acceptable ids, which
    // is why they must be refused and not shortened.
    const Case cases[] = {
        {"0", RpcError::None, ""},
        {"2147483647", RpcError::None, ""},
        {"-1", RpcError::PropertyConstraintViolation, "out of range"},
        {"-2147483648", RpcError::PropertyConstraintViolation, "out of range"},
        {"-2147483649", RpcError::TypeConstraintViolation, "not a 32-bit integer"},
        {"2147483648", RpcError::TypeConstraintViolation, "not a 32-bit integer"},
        {"4294967296", RpcError::TypeConstraintViolation, "not a 32-bit integer"},
        {"4294967298", RpcError::TypeConstraintViolation, "not a 32-bit integer"},
        {"4294967298.0", RpcError::TypeConstraintViolation, "wrong type"},
        {"1e10", RpcError::TypeConstraintViolation, "wrong type"},
        {"1e-400", RpcError::TypeConstraintViolation, "wrong type"},
        // beyond 64 bits signed the number is no integer to the check at all
        {"9223372036854775808", RpcError::TypeConstraintViolation, "wrong type"},
        // read as a signed 64-bit number this one would be -5
        {"18446744073709551611", RpcError::TypeConstraintViolation, "wrong type"},
    };
    for (const Message &m : messages) {
        for (const Case &c : cases) {
            // The id goes in as text and not as a number, so spellings such as 1e-400 or
            // 4294967298.0 reach the check exactly as written.
            const QByteArray payload = QString::fromLatin1(m.shape).arg(QLatin1String(c.id)).toLatin1();
            const ocpp::SchemaVerdict r = COcppSchema::check(m.version, m.action, SchemaKind::Request, payload);
            EXPECT_EQ(r.error, c.error) << payload.constData() << " -> " << r.description;
            // The expected text is put together from the member's path and the breach; a valid
            // payload has neither, so only its code is compared.
            if (c.error != RpcError::None) {
                EXPECT_EQ(r.description, std::string(m.member) + ": " + c.what) << payload.constData();
            }
        }
    }
    // every other integer holds 32 bits too, in requests and in answers
    EXPECT_EQ(check16("RemoteStopTransaction", R"({"transactionId":4294967298})").description,
              "transactionId: not a 32-bit integer");
    EXPECT_EQ(check16("StartTransaction", R"({"idTagInfo":{"status":"Accepted"},"transactionId":4294967298})",
                      SchemaKind::Response)
                  .description,
              "transactionId: not a 32-bit integer");
    // The lower limit of 0 belongs to EVSE and connector ids only. A transaction id may be
    // negative, down to the smallest 32-bit number.
    EXPECT_TRUE(check16("RemoteStopTransaction", R"({"transactionId":-2147483648})").valid());
}
