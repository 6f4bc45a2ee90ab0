// The one log mask of every link: what a handler of OCPP 1.6, OCPP 2.0.1 or
// the operator platform takes as a secret never shows, the rest of the
// message does.
#include "LogMask.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

struct MaskCase {
    const char *what;
    const char *text;
    std::initializer_list<const char *> secrets; // must not show
    std::initializer_list<const char *> kept; // must still show
};

void check(const MaskCase &c)
{
    SCOPED_TRACE(c.what);
    const QString masked = maskSecretsForLog(QByteArray(c.text));
    for (const char *secret : c.secrets)
        EXPECT_FALSE(masked.contains(QLatin1String(secret))) << masked.toStdString();
    for (const char *kept : c.kept)
        EXPECT_TRUE(masked.contains(QLatin1String(kept))) << kept << " in " << masked.toStdString();
}

} // namespace

TEST(LogMask, OperatorPlatformSecrets)
{
    const MaskCase cases[] = {
        {"WorkInfo passwords, a quote inside one",
         R"([2,"1","WorkInfo",{"pileCode":"P001","qrCode":"password=1","password1":"a1-pw","password2":"b\"2-pw",)"
         R"("password3":"","password4":"d4-pw","keepLiveNum":3}])",
         {"a1-pw", "2-pw", "d4-pw"},
         {R"("qrCode":"password=1")", R"("keepLiveNum":3)", R"("password1":"")"}},
        {"WorkInfo, a name spelled with an escape and in capitals",
         R"([2,"1","WorkInfo",{"passw\u006frd2":"Work-Pass-2","PASSWORD3":"Work-Pass-3"}])",
         {"Work-Pass-2", "Work-Pass-3"},
         {"WorkInfo"}},
        {"WhiteList details, nested, repeated, any letter case",
         R"([2,"9","WhiteList",{"listNum":2,"details":[{"uniqueId":"u1","account":"acc-1","password":"pw-1",)"
         R"("accountNo":"77"},{"uniqueId":"u2","Account" : "acc-2","PASSWORD":"pw 2"}]}])",
         {"acc-1", "pw-1", "acc-2", "pw 2"},
         {R"("accountNo":"77")", R"("uniqueId":"u2")"}},
        {"WhiteList details, names spelled with escapes",
         R"([2,"9","WhiteList",{"details":[{"acc\u006funt":"List-Account","passw\u006frd":"List-Pass"}]}])",
         {"List-Account", "List-Pass"},
         {"details"}},
        {"RemoteUpdate location",
         R"([2,"3","RemoteUpdate",{"remoteUrl":"ftp://fw:Update-Pass@127.0.0.1/fw.tar"}])",
         {"fw:", "Update-Pass"},
         {"ftp://127.0.0.1/fw.tar"}},
        {"RemoteUpdate location, a raw @ in the password and escaped slashes",
         R"([2,"3","RemoteUpdate",{"remoteUrl":"ftp:\/\/fw:Update@Pass@127.0.0.1\/fw.tar"}])",
         {"fw:", "Update@", "Pass@"},
         {"127.0.0.1/fw.tar"}},
        {"Authorization, sent and answered",
         R"([2,"5","Authorization",{"connectorNo":1,"startMode":4,"account":"246810","password":"246810","vinCode":""}])",
         {"246810"},
         {R"("startMode":4)"}},
        {"a password sent as a number", R"({"password":12345,"n":1})", {"12345"}, {R"("n":1)"}},
        {"names that say they hold a secret",
         R"({"AuthorizationKey":"0123abcd","secretKey":"sk-1","passwd":"pw-9","keepLiveInterval":30})",
         {"0123abcd", "sk-1", "pw-9"},
         {R"("keepLiveInterval":30)"}},
    };
    for (const MaskCase &c : cases)
        check(c);
}

TEST(LogMask, Ocpp16Secrets)
{
    const MaskCase cases[] = {
        {"AuthorizationKey, a quote inside the value",
         R"([2,"1","ChangeConfiguration",{"key":"authorizationkey","value":"s3cr\"et"}])",
         {"s3cr"},
         {R"("value":"")"}},
        {"AuthorizationKey spelled with an escape",
         R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKe\u0079","value":"0011223344556677"}])",
         {"0011223344556677"},
         {"ChangeConfiguration"}},
        {"AuthorizationKey after its value",
         R"([2,"1","ChangeConfiguration",{"value":"0011223344556677","key":"\u0041uthorizationKey"}])",
         {"0011223344556677"},
         {"ChangeConfiguration"}},
        {"another key keeps its name and value",
         R"([2,"1","ChangeConfiguration",{"key":"HeartbeatInterval","value":"30"}])",
         {},
         {R"([2,"1","ChangeConfiguration",{"key":"HeartbeatInterval","value":"30"}])"}},
        {"a diagnostics location",
         R"([2,"1","GetDiagnostics",{"location":"ftp://user:pw@host.example/logs"}])",
         {"user:", "pw@"},
         {R"("location":"ftp://host.example/logs")"}},
        {"a raw @ in the password",
         R"([2,"1","GetDiagnostics",{"location":"ftp://loguser:TopSecret@AtPart77@127.0.0.1/logs/"}])",
         {"TopSecret", "AtPart77"},
         {"127.0.0.1/logs/"}},
        {"escaped slashes",
         R"([2,"1","GetDiagnostics",{"location":"ftp:\/\/loguser:TopSecret@AtPart77@127.0.0.1\/logs\/"}])",
         {"TopSecret", "AtPart77"},
         {"127.0.0.1/logs/"}},
    };
    for (const MaskCase &c : cases)
        check(c);
}

TEST(LogMask, Ocpp201Secrets)
{
    const MaskCase cases[] = {
        {"BasicAuthPassword set",
         R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"s3cret-pw","component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]}])",
         {"s3cret-pw"},
         {"BasicAuthPassword"}},
        {"letter case of the names, other items of the same request kept",
         R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"60","component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"}},{"attributeValue":"s3cret-pw","component":{"name":"securityctrlr"},"variable":{"name":"basicauthpassword"}}]}])",
         {"s3cret-pw"},
         {R"("attributeValue":"60")"}},
        {"a name spelled with an escape",
         R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"s3cret-pw","component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassw\u006frd"}}]}])",
         {"s3cret-pw"},
         {"SetVariables"}},
        {"reported in the attribute list",
         R"([2,"1","NotifyReport",{"reportData":[{"component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"},"variableAttribute":[{"value":"s3cret-pw"}]}]}])",
         {"s3cret-pw"},
         {"NotifyReport"}},
        {"SetNetworkProfile: APN password and PIN, VPN password and key",
         R"([2,"1","SetNetworkProfile",{"configurationSlot":1,"connectionData":{"ocppCsmsUrl":"wss://csms.example/ocpp",)"
         R"("vpn":{"server":"vpn.example","user":"vpn-user","password":"vpn-s3cret","KEY":"vpn-k3y","type":"IPSec"},)"
         R"("apn":{"apn":"iot.example","apnPassword":"apn-s3cret","simPin":58302461,"apnAuthentication":"AUTO"}}}])",
         {"vpn-s3cret", "vpn-k3y", "apn-s3cret", "58302461"},
         {"vpn.example", "vpn-user", "iot.example", "wss://csms.example/ocpp"}},
        {"firmware location",
         R"([2,"1","UpdateFirmware",{"retries":1,"requestId":2,"firmware":{"location":"ftp://user:s3cret-pw@host.example/fw.bin","retrieveDateTime":"2024-03-01T08:05:03Z"}}])",
         {"s3cret-pw"},
         {"ftp://host.example/fw.bin"}},
        {"log location, escaped slashes",
         R"([2,"1","GetLog",{"logType":"DiagnosticsLog","requestId":1,"log":{"remoteLocation":"https:\/\/op:s3cret-pw@logs.example\/up"}}])",
         {"s3cret-pw"},
         {"logs.example"}},
        {"nothing to take out: the text as it is",
         R"([3,"1",{"status":"Accepted"}])",
         {},
         {R"([3,"1",{"status":"Accepted"}])"}},
    };
    for (const MaskCase &c : cases)
        check(c);
}

// A cut frame is no JSON: the same names, read in its raw form.
TEST(LogMask, TextsThatAreNoJson)
{
    const MaskCase cases[] = {
        {"platform passwords",
         R"([2,"1","WorkInfo",{"password1":"abc-pw","Account" : "acc-1","qrCode":"q")",
         {"abc-pw", "acc-1"},
         {R"("qrCode":"q")"}},
        {"a value cut inside its text", R"([2,"1","WorkInfo",{"password1":"abc-pw)", {"abc-pw"}, {"WorkInfo"}},
        {"AuthorizationKey",
         R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKey","value":"00112233")",
         {"00112233"},
         {"AuthorizationKey"}},
        {"BasicAuthPassword",
         R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"s3cret-pw","variable":{"name":"BasicAuthPassword"})",
         {"s3cret-pw"},
         {"SetVariables"}},
        {"a VPN key", R"({"vpn":{"key":"vpn-k3y","password":"vpn-s3cret")", {"vpn-k3y", "vpn-s3cret"}, {"vpn"}},
        {"a location",
         R"([2,"1","GetDiagnostics",{"location":"ftp://loguser:TopSecret@AtPart77@127.0.0.1/logs/")",
         {"TopSecret", "AtPart77"},
         {"127.0.0.1/logs/"}},
        {"blanking a cut value leaves JSON that is read as such",
         R"({"passw\u006frd1":"Escaped-Pass","password2":tru})",
         {"Escaped-Pass"},
         {"password2"}},
        {"plain text without members", "plain text without members", {}, {"plain text without members"}},
    };
    for (const MaskCase &c : cases)
        check(c);
}

// Text a reader does not take as the message (after its first value, after a
// NUL) and locations without a scheme are masked like the rest.
TEST(LogMask, TextAroundTheMessageAndLocationsWithoutScheme)
{
    const MaskCase cases[] = {
        {"a second value after the message",
         R"([2,"1","Reset",{"type":"Hard"}]{"password":"After-Pass"})",
         {"After-Pass"},
         {R"([2,"1","Reset",{"type":"Hard"}])", "password"}},
        {"a second value spelled with an escape",
         R"([2,"1","Reset",{"type":"Hard"}] {"passw\u006frd":"After-Pass"})",
         {"After-Pass"},
         {"Reset"}},
        {"a second CALL after the first",
         R"([2,"1","Reset",{"type":"Hard"}][2,"2","ChangeConfiguration",{"key":"AuthorizationKey","value":"0011aabb"}])",
         {"0011aabb"},
         {R"([2,"1","Reset",{"type":"Hard"}])", "ChangeConfiguration"}},
        {"a name spelled with an escape in a message followed by text that is no JSON",
         R"([2,"1","WhiteList",{"details":[{"passw\u006frd":"Escaped-Pass"}]}]}])",
         {"Escaped-Pass"},
         {"WhiteList"}},
        {"text that is no JSON after the message",
         R"([2,"1","Reset",{}] junk "password":"Junk-Pass")",
         {"Junk-Pass"},
         {"junk"}},
        {"a location without a scheme",
         R"([2,"1","GetDiagnostics",{"location":"//loguser:NoScheme-Pass@127.0.0.1/logs/"}])",
         {"loguser", "NoScheme-Pass"},
         {"127.0.0.1/logs/"}},
        {"a location without a scheme, escaped slashes",
         R"([2,"1","UpdateFirmware",{"location":"\/\/u:NoScheme-Pass@host\/fw"}])",
         {"NoScheme-Pass"},
         {"host"}},
    };
    for (const MaskCase &c : cases)
        check(c);

    // after a NUL
    const QByteArray withNul = QByteArray(R"([3,"1",{}])") + '\0' + QByteArray(R"({"password":"Nul-Pass"})");
    const QString masked = maskSecretsForLog(withNul);
    EXPECT_FALSE(masked.contains(QLatin1String("Nul-Pass"))) << masked.toStdString();
    EXPECT_TRUE(masked.startsWith(QLatin1String(R"([3,"1",{}])"))) << masked.toStdString();
}

// Every form of a location's user information that some reader takes:
// without "//" after the scheme, with three slashes or backslashes, or with
// no scheme at all; in a whole message and in a cut one (read raw).
TEST(LogMask, UserInformationOfEveryLocationFormIsMasked)
{
    const char *const locations[] = {
        R"(ftp:user:Form-Pass@host\/fw.tar)",     R"(ftp:\/\/\/user:Form-Pass@host\/fw.tar)",
        R"(ftp:\\\\user:Form-Pass@host\/fw.tar)", R"(ftp:\\user:Form-Pass@host\/fw.tar)",
        R"(ftp:\/user:Form-Pass@host\/fw.tar)",   R"(user:Form-Pass@host\/fw.tar)",
        R"(1ftp:Form-Pass@host\/fw.tar)",         R"(ftps:\\\/user:Form-Pass@Form@host\/fw.tar)",
    };
    for (const char *location : locations) {
        const QByteArray l(location);
        const QByteArray messages[] = {
            // OCPP 1.6 and OCPP 2.0.1 UpdateFirmware, the platform's RemoteUpdate
            R"([2,"1","UpdateFirmware",{"location":")" + l + R"(","retrieveDate":"2024-03-01T08:05:03Z"}])",
            R"([2,"2","UpdateFirmware",{"requestId":1,"firmware":{"location":")" + l
                + R"(","retrieveDateTime":"2024-03-01T08:05:03Z"}}])",
            R"([2,"3","RemoteUpdate",{"remoteUrl":")" + l + R"("}])",
            // a cut message, read raw
            R"([2,"4","GetDiagnostics",{"location":")" + l,
        };
        for (const QByteArray &message : messages) {
            SCOPED_TRACE(message.toStdString());
            const QString masked = maskSecretsForLog(message);
            for (const char *secret : {"Form-Pass", "user:", "Form@"})
                EXPECT_FALSE(masked.contains(QLatin1String(secret))) << masked.toStdString();
            EXPECT_TRUE(masked.contains(QLatin1String("host"))) << masked.toStdString();
        }
    }
    // what holds no password stays as it came
    check({"no password", R"([2,"5","Authorize",{"idTag":"driver@fleet"}])", {}, {"driver@fleet"}});
    check({"times", R"([3,"6",{"currentTime":"2024-03-01T08:05:03Z","interval":300}])", {}, {"08:05:03Z"}});
}
