/*
 * Keeps a password beside a line edit whose own text turns to stars after a delay. Each text
 * change first updates the clear text, then records the new shown text and starts a timer whose
 * slot writes the stars. The keepPassword flag marks changes made by the field itself, which must
 * not reach the clear text.
 */
#include "PasswordLineEditSet.h"

#include <QMouseEvent>
#include <QTimer>

PasswordLineEditSet::PasswordLineEditSet(QString name, QWidget *parent, int timeout)
    : HoverHand(parent), timeout(timeout), m_name(std::move(name))
{
    setObjectName(m_name);
    connect(this, &QLineEdit::cursorPositionChanged, this, &PasswordLineEditSet::slotCursorPositionChanged);
    connect(this, &QLineEdit::textChanged, this, &PasswordLineEditSet::slotTextEdited);
}

PasswordLineEditSet::~PasswordLineEditSet() = default;

QString PasswordLineEditSet::getMaskPassword() const { return QString(text().size(), QLatin1Char('*')); }

void PasswordLineEditSet::slotTextEdited(const QString &text)
{
    if (!keepPassword) {
        // With password "ab" behind "**", typing c gives "**c": the first two characters match, so
        // "ab" is kept and "c" appended. Deleting the last star instead leaves "a".
        int common = 0;
        const int limit = qMin(qMin(shown.size(), text.size()), password.size());
        while (common < limit && shown.at(common) == text.at(common))
            ++common;
        password = password.left(common) + text.mid(common);
    }
    shown = text;
    startMaskTimer();
}

void PasswordLineEditSet::slotCursorPositionChanged(int, int) { startMaskTimer(); }

void PasswordLineEditSet::slotDisplayMaskPassword()
{
    // setText emits textChanged before it returns, so the flag covers slotTextEdited. Writing the
    // same stars again changes no text, which lets the chain of timers end.
    keepPassword = true;
    setText(getMaskPassword());
    keepPassword = false;
}

void PasswordLineEditSet::restorePassword(const QString &clear, const QString &shownText)
{
    // Unequal lengths cannot pair up character by character, so the text then goes in as an
    // ordinary change.
    if (clear.size() != shownText.size()) {
        setText(shownText);
        return;
    }
    keepPassword = true;
    setText(shownText);
    keepPassword = false;
    password = clear;
}

void PasswordLineEditSet::startMaskTimer()
{
    // Bound to the field: a timer still pending when the screen goes does nothing.
    QTimer::singleShot(timeout, this, &PasswordLineEditSet::slotDisplayMaskPassword);
}

void PasswordLineEditSet::mouseReleaseEvent(QMouseEvent *event)
{
    if (event && event->button() == Qt::LeftButton)
        emit clicked(m_name);
}
