/*
 * Checks six typed date fields and merges the good ones into the accepted values. checkRange works
 * in two passes: the first tests each field and takes values over, the second undoes year and
 * month changes that no longer fit the accepted day.
 */
#include "RecordDateFields.h"

namespace recorddates {

namespace {

constexpr int kYearChars = 4;
constexpr int kMaxMonthDayChars = 2;

// Writes *value only when it returns true; the default branch handles both day fields.
bool fieldPasses(Field field, const QString &text, int *value)
{
    if (!isInt(text))
        return false;
    const int v = text.toInt(nullptr, 10);
    switch (field) {
    case StartYear:
    case EndYear:
        if (text.size() != kYearChars)
            return false;
        break;
    case StartMonth:
    case EndMonth:
        if (text.isEmpty() || text.size() > kMaxMonthDayChars || v < 1 || v > 12)
            return false;
        break;
    default:
        if (text.isEmpty() || text.size() > kMaxMonthDayChars || v < 1 || v > 31)
            return false;
        break;
    }
    *value = v;
    return true;
}

} // namespace

bool isInt(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

QDate startDate(const Values &accepted) { return QDate(accepted[StartYear], accepted[StartMonth], accepted[StartDay]); }

QDate endDate(const Values &accepted) { return QDate(accepted[EndYear], accepted[EndMonth], accepted[EndDay]); }

Check checkRange(const Texts &texts, Values &accepted)
{
    const Values previous = accepted;
    Check result;
    bool ok = true;
    for (int i = 0; i < FieldCount; ++i) {
        const Field field = Field(i);
        int value = 0;
        if (!fieldPasses(field, texts[i], &value)) {
            result.showAccepted[i] = true;
            ok = false;
            continue;
        }
        const bool isDay = field == StartDay || field == EndDay;
        if (!isDay) {
            if (ok || field == EndYear)
                accepted[i] = value;
            continue;
        }
        // A day that passes after an earlier failure is neither taken over nor marked, so its
        // typed text stays on screen.
        if (!ok)
            continue;
        // Relies on the Field order: year and month sit two and one places before their day.
        const QDate date(accepted[i - 2], accepted[i - 1], value);
        if (!date.isValid()) {
            result.showAccepted[i] = true;
            ok = false;
            continue;
        }
        accepted[i] = value;
        (field == StartDay ? result.start : result.end) = date;
    }
    // A year or month taken over whose date does not exist goes back, with
    // its field.
    for (const int first : {int(StartYear), int(EndYear)}) {
        // With 2024-01-31 accepted, typing month 2 takes the 2 over, but day 31 then fails.
        // 2024-02-31 does not exist, so the month returns to 1 and its field is marked.
        if (QDate(accepted[first], accepted[first + 1], accepted[first + 2]).isValid())
            continue;
        for (int i = first; i < first + 2; ++i) {
            if (accepted[i] != previous[i]) {
                accepted[i] = previous[i];
                result.showAccepted[i] = true;
            }
        }
    }
    result.ok = ok;
    // One range may have passed alone; clearing both dates keeps a caller from using half a
    // result.
    if (!ok) {
        result.start = QDate();
        result.end = QDate();
    }
    return result;
}

} // namespace recorddates
