// Board commands: backlight, volume, Wi-Fi driver, reboot, memory and disk
// figures. Every command goes through the board layer's runner as a program
// with an argument list; no shell is involved.
#include "runtime/CUtil.h"

#include "board/CommandRunner.h"
#include "board/NetInterfaces.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <QRegularExpression>
#include <stdexcept>

namespace {

const char kWifiDriver[] = "8821cs.ko";
const int kCommandTimeoutMs = 30000;
// The folder of the databases: the disk figure is that of its file system.
const char kDataFolder[] = "../db/";

// exec_shell takes a command text of plain words only. Characters a shell
// would give a meaning to are refused rather than passed on as literal words.
bool isPlainCommandText(const QString &cmd)
{
    static const QString shellSyntax = QStringLiteral("\"'`$;&|<>(){}[]*?~!#\\=%^");
    for (const QChar c : cmd) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
            return false;
        if (c.unicode() == 0x7F || shellSyntax.contains(c))
            return false;
    }
    return true;
}

// Line with runs of spaces collapsed, split at single spaces.
QStringList fieldsOf(QString line)
{
    line.remove(QLatin1Char('\n'));
    static const QRegularExpression spaces(QStringLiteral("( ){1,}"));
    line.replace(spaces, QStringLiteral(" "));
    return line.split(QLatin1Char(' '));
}

} // namespace

QString CUtil::exec_shell(const char *cmd)
{
    const QString text = cmd ? QString::fromLocal8Bit(cmd) : QString();
    const QStringList words = text.split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
    if (words.isEmpty() || !isPlainCommandText(text)) {
        qWarning().noquote() << "exec_shell: refused command text" << text;
        throw std::runtime_error("Popen() failed!!!");
    }
    const board::CommandResult r = board::run(words.first(), words.mid(1), kCommandTimeoutMs);
    if (!r.started)
        throw std::runtime_error("Popen() failed!!!");
    return QString::fromLocal8Bit(r.output);
}

void CUtil::setBacklightVal(int level)
{
    if (level > 255)
        level = 255;
    board::run(QStringLiteral("fltest_backlight"), {QStringLiteral("set"), QString::number(level)});
}

int CUtil::getBacklightVal()
{
    QString out;
    try {
        out = exec_shell("fltest_backlight get");
    } catch (const std::runtime_error &) {
        return 999; // tool missing: level unknown
    }
    out.chop(1); // line end
    const QStringList items = out.split(QLatin1Char(' '));
    if (items.size() < 4 || items.at(2).compare(QLatin1String("brightness"), Qt::CaseInsensitive) != 0)
        return 999;
    bool ok = false;
    const int level = items.at(3).toInt(&ok);
    return ok ? level : 999;
}

void CUtil::setAudioVolVal(int volume)
{
    if (volume > 127)
        volume = 127;
    const QString v = QString::number(volume);
    board::run(QStringLiteral("amixer"), {QStringLiteral("sset"), QStringLiteral("Headphone"), v + QLatin1Char(',') + v,
                                          QStringLiteral("-c"), QStringLiteral("3")});
}

void CUtil::SafeModeReset()
{
    board::run(QStringLiteral("rmmod"), {QString::fromLatin1(kWifiDriver)});
    tcu::sleepMs(5);
    board::run(QStringLiteral("sync"));
    tcu::sleepMs(1000);
    board::run(QStringLiteral("reboot"));
}

bool CUtil::closeWiFiDriver()
{
    return board::run(QStringLiteral("rmmod"), {QString::fromLatin1(kWifiDriver)}).started;
}

bool CUtil::GetMemUsage(double &total, double &used)
{
    const board::CommandResult r = board::run(QStringLiteral("free"), {QStringLiteral("-m")}, kCommandTimeoutMs);
    const QList<QByteArray> lines = r.output.split('\n');
    if (lines.size() < 2)
        return false;
    QByteArray second = lines.at(1);
    const int zero = second.indexOf('\0');
    if (zero >= 0)
        second.truncate(zero);
    const QStringList f = fieldsOf(QString::fromLocal8Bit(second));
    if (f.size() < 7)
        return false;
    bool okTotal = false;
    bool okUsed = false;
    const double t = f.at(1).toDouble(&okTotal);
    const double u = f.at(2).toDouble(&okUsed);
    if (!okTotal || !okUsed)
        return false; // not figures: not a success
    total = t;
    used = u;
    return true;
}

bool CUtil::GetdiskSpace(std::uint64_t &total, std::uint64_t &used)
{
    // The file system that holds the databases, whatever its device is
    // called (one line each, in the portable format).
    const board::CommandResult r =
        board::run(QStringLiteral("df"), {QStringLiteral("-Pk"), QString::fromLatin1(kDataFolder)}, kCommandTimeoutMs);
    QList<QByteArray> lines = r.output.split('\n');
    if (!lines.isEmpty())
        lines.removeFirst(); // heading
    for (const QByteArray &line : qAsConst(lines)) {
        const QStringList f = fieldsOf(QString::fromLocal8Bit(line));
        if (f.size() < 6)
            continue;
        bool okUsed = false;
        bool okFree = false;
        const double usedKb = f.at(2).toDouble(&okUsed);
        const double freeKb = f.at(3).toDouble(&okFree);
        if (!okUsed || !okFree)
            continue;
        used = static_cast<std::uint64_t>(static_cast<double>(used) + usedKb / 1024.0);
        total = static_cast<std::uint64_t>(static_cast<double>(total) + static_cast<double>(used) + freeKb / 1024.0);
        return true;
    }
    return false;
}

int CUtil::checkNetConfig(const QString &ifName) { return board::upInterfaceIpv4(ifName).isEmpty() ? -1 : 0; }
