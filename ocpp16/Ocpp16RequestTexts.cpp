/*
 * Maps the enumeration words of received requests to the small numbers that the handlers work
 * with. Each lookup keeps its own word table and hands it to firstFound, which compares whole
 * words and returns 0 for anything else, so a caller has to treat 0 as not recognised.
 */
#include "Ocpp16RequestTexts.h"

#include "COcpp16Util.h"

#include <QByteArray>

namespace {

struct Word {
    const char *text;
    int code;
};

// N comes from the table itself, so an added word is covered without a count to maintain. For
// example " soft " is trimmed, matches Soft and gives 2; a null text gives 0.
template <size_t N>
int firstFound(const char *text, const Word (&words)[N])
{
    if (!text)
        return 0;
    // Whole names in any case: "ResetAll" is not "Reset".
    const QByteArray t = QByteArray(text).trimmed().toLower();
    for (const Word &w : words)
        if (t == QByteArray(w.text).toLower())
            return w.code;
    return 0;
}

} // namespace

namespace ocpp16 {

int getResetType(const char *text)
{
    static const Word words[] = {{"Hard", 1}, {"Soft", 2}};
    return firstFound(text, words);
}

int getDataAvailiablityType(const char *text)
{
    // Whole names are compared, so the "operative" inside "Inoperative" does not match and the
    // order of the entries has no effect.
    static const Word words[] = {{"Inoperative", 2}, {"Operative", 1}};
    return firstFound(text, words);
}

int getMessageTriggerType(const char *text)
{
    static const Word words[] = {{"BootNotification", 1},
                                 {"DiagnosticsStatusNotification", 2},
                                 {"FirmwareStatusNotification", 3},
                                 {"Heartbeat", 4},
                                 {"MeterValues", 5},
                                 {"StatusNotification", 6}};
    return firstFound(text, words);
}

} // namespace ocpp16

int COcpp16Util::getUpdateType(const char *text)
{
    static const Word words[] = {{"Differential", 1}, {"Full", 2}};
    return firstFound(text, words);
}
