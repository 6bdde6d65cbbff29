/*
 * Parses the activity log once on construction into stamped lines, with their parsed times and
 * texts, and a list of problems. The count and holds queries then scan the stamped lines in file
 * order. Malformed lines are recorded rather than thrown.
 */
#include "ActivityLog.h"

#include <QFile>
#include <QRegularExpression>

namespace soak {

const QString ActivityLog::kWithheld =
    QStringLiteral(" não enviada: chegou uma leitura mais recente durante a consulta.");
const QString ActivityLog::kReleaseWithheld = QStringLiteral("] Liberação da comanda ");

ActivityLog::ActivityLog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        malformed_ << QStringLiteral("the activity log cannot be read");
        return;
    }
    static const QRegularExpression stamp(
        QStringLiteral("^(\\d\\d)/(\\d\\d)/(\\d{4}) (\\d\\d):(\\d\\d):(\\d\\d):(\\d{3}) "));
    const QList<QByteArray> lines = file.readAll().split('\n');
    bool afterError = false;
    // Splitting on LF leaves the text after the last LF as the final element, which is skipped
    // here and checked after the loop.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // Windows-1252, which agrees with Latin-1 on every letter the program's texts use.
        const QString line = QString::fromLatin1(lines[i]);
        // A line counts as ended only if it has exactly one CR, as its last character.
        const bool ended = line.endsWith(u'\r') && !line.chopped(1).contains(u'\r');
        const QRegularExpressionMatch match = stamp.match(line);
        if (match.hasMatch()) {
            const auto part = [&](int n) { return match.capturedView(n).toInt(); };
            const QString text = line.mid(match.capturedLength()).chopped(ended ? 1 : 0);
            // Set only by stamped lines, so it stays true over the unstamped lines that follow an
            // error line.
            afterError = text.startsWith(QStringLiteral("Erro = "));
            stamped_.push_back(
                {QDateTime(QDate(part(3), part(2), part(1)), QTime(part(4), part(5), part(6), part(7))),
                 text});
        }
        // An unstamped line is accepted only after an error line, but a line missing its CR is
        // always reported. Line numbers count from 1.
        if (!ended || (!match.hasMatch() && !afterError))
            malformed_ << QStringLiteral("line %1: %2").arg(i + 1).arg(line.left(120));
    }
    // An empty file splits into one empty element and reports nothing.
    if (!lines.last().isEmpty()) malformed_ << QStringLiteral("the last line has no line end");
}

int ActivityLog::count(const std::function<bool(const QString&)>& matches, const QDateTime& from,
                       const QDateTime& to) const {
    int count = 0;
    for (const Line& line : stamped_)
        if ((!from.isValid() || line.at >= from) && (!to.isValid() || line.at <= to) && matches(line.text))
            ++count;
    return count;
}

int ActivityLog::countEndingWith(const QString& ending, const QDateTime& from, const QDateTime& to) const {
    return count([&](const QString& text) { return text.endsWith(ending); }, from, to);
}

int ActivityLog::countContaining(const QString& part, const QDateTime& from, const QDateTime& to) const {
    return count([&](const QString& text) { return text.contains(part); }, from, to);
}

bool ActivityLog::writtenInsideAHold(const QString& text) {
    return text.startsWith(QStringLiteral("Erro = ")) ||
           text == QStringLiteral("Não foi possível restabelecer a conexão com o banco.") ||
           text == QStringLiteral("Arquivo de erro criado Código do erro: 335544721");
}

ActivityLog::Holds ActivityLog::holds(const QDateTime& from, const QDateTime& to) const {
    Holds found;
    const Line* previous = nullptr;
    for (const Line& line : stamped_) {
        // These lines are skipped, so the gap runs between the work lines on either side of them.
        if (writtenInsideAHold(line.text)) continue;
        // A gap counts if it overlaps the window: for example, work lines at 10:00:00.000 and
        // 10:00:01.500 give 1500 ms, adding to the total, while a 400 ms gap can only raise
        // longestMs.
        if (previous != nullptr && line.at > from && previous->at < to) {
            const qint64 ms = previous->at.msecsTo(line.at);
            found.longestMs = std::max(found.longestMs, ms);
            if (ms >= 1000) found.totalMs += ms;
        }
        // The gap that crosses `to` has already been counted, so the scan can stop here.
        if (line.at > to) break;
        previous = &line;
    }
    return found;
}

} // namespace soak
