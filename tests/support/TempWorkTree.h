// A temporary station working tree: <tmp>/work/bin is the working directory,
// with its siblings setting, db, log, download, cert, UIimage, UIsaver, ZUL and
// a board root. Restores the previous working directory and board root.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class TempWorkTree {
public:
    TempWorkTree();
    ~TempWorkTree();
    TempWorkTree(const TempWorkTree &) = delete;
    TempWorkTree &operator=(const TempWorkTree &) = delete;

    QString root() const; // <tmp>/work
    QString bin() const; // <tmp>/work/bin (the working directory)
    QString path(const QString &relative) const; // relative to bin, e.g. "../setting/x.ini"
    QString boardRoot() const; // <tmp>/work/board

    // Writes a file (folders made as needed); relative to bin.
    bool writeFile(const QString &relative, const QByteArray &content) const;
    QByteArray readFile(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QString m_previousCwd;
    QString m_previousBoardRoot;
};

} // namespace testsupport
