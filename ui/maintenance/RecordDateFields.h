// The date range typed into a record screen: start and end year, month and
// day, each a separate field edited on the numeric keypad. The fields are
// checked as a whole after every entry:
//
//   year   an integer of exactly 4 characters
//   month  an integer of 1 or 2 characters, 1 to 12
//   day    an integer of 1 or 2 characters, 1 to 31, forming a calendar date
//          with the accepted year and month
//
// Fields are checked in the order start year, month, day, end year, month,
// day. A field that fails is shown with its accepted value again; a field
// that passes is taken over while no earlier field failed (the end year is
// taken over whenever it passes). The accepted values never hold an
// impossible date: a year or month taken over in this check goes back to
// its previous value when the date it would make does not exist, so that
// every query runs on real dates.
#pragma once

#include <QDate>
#include <QString>

#include <array>

namespace recorddates {

enum Field { StartYear, StartMonth, StartDay, EndYear, EndMonth, EndDay, FieldCount };

// The fields' widget names, in Field order; both record screens use them.
inline constexpr const char *FIELD_NAMES[FieldCount] = {"vlabYearStart", "vlabMonthStart", "vlabDayStart",
                                                        "vlabYearEnd",   "vlabMonthEnd",   "vlabDayEnd"};

using Values = std::array<int, FieldCount>;
using Texts = std::array<QString, FieldCount>;

struct Check {
    // All six passed and both dates exist: the caller may query.
    bool ok = false;
    // Fields to show their accepted value again.
    std::array<bool, FieldCount> showAccepted{};
    QDate start; // valid once the start day was taken over
    QDate end; // valid once the end day was taken over
};

// True when the text parses as a base-10 integer.
bool isInt(const QString &text);

// Checks the typed texts against the accepted values, which it updates.
// The accepted values must form real dates on entry.
Check checkRange(const Texts &texts, Values &accepted);

// checkRange on the texts of a screen's six date fields; each accepted
// value the check asks to show is put back into its field.
template <typename Field>
Check checkFields(Field *const (&fields)[FieldCount], Values &accepted)
{
    Texts texts;
    for (int i = 0; i < FieldCount; ++i)
        texts[i] = fields[i]->text();
    const Check check = checkRange(texts, accepted);
    for (int i = 0; i < FieldCount; ++i)
        if (check.showAccepted[i])
            fields[i]->setText(QString::number(accepted[i]));
    return check;
}

// The date field of that widget name; null when none is.
template <typename Field>
Field *fieldNamed(Field *const (&fields)[FieldCount], const QString &name)
{
    for (Field *field : fields)
        if (field->name() == name)
            return field;
    return nullptr;
}

// A value typed on the keypad into the field of that name; an empty entry
// leaves the field as it was.
template <typename Field>
void typeInto(Field *const (&fields)[FieldCount], const QString &name, const QString &value)
{
    Field *field = fieldNamed(fields, name);
    if (field && !value.isEmpty())
        field->setText(value);
}

// The accepted range as dates.
QDate startDate(const Values &accepted);
QDate endDate(const Values &accepted);

} // namespace recorddates
