// Reason and status texts: a gun's stop, fault and start-failure codes and its
// work status as items of the current language's lists.
#include "SpecSetting.h"

#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"

namespace {

enum class Way { Plain, Guarded };

struct Range {
    int first;
    int last;
    int item; // item of `first`; later codes follow on
    Way way;
};

QStringList listOf(const char *key) { return SpecSetting::getMsgList(QLatin1String(key)); }

// Plain items need only exist; guarded ones need a list longer than N + 1.
QString itemOf(const QStringList &list, int n, Way way)
{
    const bool there = way == Way::Plain ? n < list.size() : list.size() > n + 1;
    return there ? list.at(n) : QStringLiteral("~");
}

// The item text of a code, or null when no range holds it.
QString lookUp(const QStringList &list, const Range *ranges, int count, int code)
{
    for (int i = 0; i < count; ++i)
        if (code >= ranges[i].first && code <= ranges[i].last)
            return itemOf(list, ranges[i].item + (code - ranges[i].first), ranges[i].way);
    return QString();
}

QString withoutLineFeeds(QString text)
{
    text.remove(QLatin1Char('\n'));
    return text;
}

const Range kStopRanges[] = {
    {0, 0, 92, Way::Plain},     {1, 52, 0, Way::Plain},     {58, 62, 101, Way::Guarded},  {100, 120, 52, Way::Plain},
    {122, 122, 93, Way::Plain}, {132, 134, 73, Way::Plain}, {135, 137, 96, Way::Guarded}, {140, 142, 106, Way::Guarded},
    {232, 240, 76, Way::Plain}, {243, 246, 85, Way::Plain}, {247, 247, 94, Way::Plain},   {248, 249, 99, Way::Guarded},
    {250, 252, 89, Way::Plain}, {253, 253, 92, Way::Plain},
};

const Range kFaultRanges[] = {
    {1, 1, 0, Way::Plain},        {2, 2, 36, Way::Guarded},   {3, 5, 1, Way::Plain},        {8, 8, 4, Way::Plain},
    {11, 11, 5, Way::Plain},      {13, 13, 6, Way::Plain},    {19, 32, 7, Way::Plain},      {33, 33, 34, Way::Plain},
    {40, 43, 21, Way::Plain},     {58, 62, 40, Way::Guarded}, {231, 231, 39, Way::Guarded}, {243, 246, 25, Way::Plain},
    {248, 249, 37, Way::Guarded}, {250, 254, 29, Way::Plain}, {255, 255, 35, Way::Guarded},
};

const Range kStartFailureRanges[] = {
    {1, 24, 0, Way::Plain},       {25, 25, 76, Way::Guarded},   {30, 30, 90, Way::Guarded},
    {39, 50, 24, Way::Plain},     {52, 52, 36, Way::Plain},     {58, 62, 85, Way::Guarded},
    {100, 121, 37, Way::Plain},   {122, 122, 74, Way::Plain},   {130, 134, 59, Way::Plain},
    {135, 136, 77, Way::Guarded}, {230, 232, 81, Way::Guarded}, {238, 238, 64, Way::Plain},
    {241, 246, 65, Way::Plain},   {248, 249, 79, Way::Guarded}, {250, 252, 71, Way::Plain},
    {253, 253, 84, Way::Guarded}, {255, 255, 75, Way::Guarded},
};

template <size_t N>
QString textOf(const char *key, const Range (&ranges)[N], int code)
{
    return lookUp(listOf(key), ranges, int(N), code);
}

} // namespace

namespace {

QString stopWords(int code)
{
    QString text = textOf("ShowReasonForm.vShutdownReason", kStopRanges, code);
    if (text.isNull()) // every other code, negative and above 255 included
        text = itemOf(listOf("ShowReasonForm.vShutdownReason"), 95, Way::Guarded);
    return withoutLineFeeds(text);
}

QString faultWords(int code) { return withoutLineFeeds(textOf("ShowReasonForm.vFaultReason", kFaultRanges, code)); }

QString startFailureWords(int code)
{
    return withoutLineFeeds(textOf("ShowReasonForm.vFailureReason", kStartFailureRanges, code));
}

// A code without words of its own (an empty or missing item) keeps its
// coded text; code 0 (none) then shows nothing.
QString wordsOr(const QString &words, int code, const QString &coded)
{
    const QString w = words.trimmed();
    if (!w.isEmpty() && w != QLatin1String("~"))
        return w;
    return code == 0 ? QString() : coded;
}

} // namespace

QString SpecSetting::GetShutdownReason(int code)
{
    return QString::number(code) + QStringLiteral(" - ") + stopWords(code);
}

QString SpecSetting::GetFaultReason(int code)
{
    return QString::number(code) + QStringLiteral(" - ") + faultWords(code);
}

QString SpecSetting::GetStartFailureReason(int code)
{
    return startFailureWords(code) + QLatin1Char(' ') + QString::number(code);
}

QString SpecSetting::ShutdownWords(int code) { return wordsOr(stopWords(code), code, GetShutdownReason(code)); }

QString SpecSetting::FaultWords(int code) { return wordsOr(faultWords(code), code, GetFaultReason(code)); }

QString SpecSetting::StartFailureWords(int code)
{
    return wordsOr(startFailureWords(code), code, GetStartFailureReason(code));
}

QString SpecSetting::GetWorkStatus(int gun)
{
    // A gun without a charging thread object has no status to show.
    Charge_RunStopThread *thread = chargeThread(DC_AC_mode, gun);
    if (!thread)
        return QString();
    const Gun_Data_struct data = thread->gunDataCopy();
    const int status = data.Work_Status;
    const QStringList list = listOf("BlindChargeSetForm.workInfoLabel");
    QString text = list.value(status <= WORK_OUT_OF_SERVICE ? status : WORK_IDLE);
    if (status == WORK_CHARGING && g_SYS_pileparam[DC_AC_mode].kyb_customized == 0)
        text += QLatin1Char(' ') + QString::number(data.R_SOC) + QStringLiteral(" %");
    return text;
}
