// A dimmed layer over the page behind a dialog: a sibling of the dialog that
// covers the dialog's parent and sits right under the dialog while it shows.
// It takes the touches meant for the page behind, so only the dialog answers.
//
//   DialogBackdrop::attach(dialog);   // once, after the dialog has its parent
#pragma once

#include <QPointer>
#include <QWidget>

class DialogBackdrop : public QWidget {
    Q_OBJECT
public:
    // The dialog's backdrop, made on the first call; null without a parent.
    static DialogBackdrop *attach(QWidget *dialog);
    // The backdrop attached to the dialog, or null.
    static DialogBackdrop *of(const QWidget *dialog);

    // How much the page behind darkens (0..255).
    static constexpr int kDimAlpha = 150;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit DialogBackdrop(QWidget *dialog);
    void follow();

    QPointer<QWidget> m_dialog;
};
