/*
 * Gives a test a throwaway folder tree and makes the process work in it. The constructor saves the
 * working directory and board root before switching both, and the destructor puts them back. The
 * working directory belongs to the whole process, so objects must not overlap except nested.
 */
#include "TempWorkTree.h"

#include "board/BoardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

TempWorkTree::TempWorkTree()
{
    m_previousCwd = QDir::currentPath();
    m_previousBoardRoot = board::root();
    QDir base(m_dir.path());
    for (const char *sub : {"work/bin", "work/setting", "work/db", "work/log", "work/download", "work/cert",
                            "work/UIimage", "work/UIsaver", "work/ZUL", "work/board"})
        base.mkpath(QLatin1String(sub));
    // Only after the folders are made: changing to a missing directory fails.
    QDir::setCurrent(bin());
    board::setRoot(boardRoot());
}

TempWorkTree::~TempWorkTree()
{
    // Runs before m_dir is destroyed and removes the tree, so the process is not left in a deleted
    // directory.
    QDir::setCurrent(m_previousCwd);
    board::setRoot(m_previousBoardRoot);
}

QString TempWorkTree::root() const { return m_dir.path() + QStringLiteral("/work"); }
QString TempWorkTree::bin() const { return root() + QStringLiteral("/bin"); }
QString TempWorkTree::boardRoot() const { return root() + QStringLiteral("/board"); }

QString TempWorkTree::path(const QString &relative) const
{
    // Built on bin() and not on the current directory, so it holds even after a test changes
    // directory.
    return QDir::cleanPath(bin() + QLatin1Char('/') + relative);
}

bool TempWorkTree::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

// A missing file and an empty one both give an empty array.
QByteArray TempWorkTree::readFile(const QString &relative) const
{
    QFile f(path(relative));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace testsupport
