// The transfer page of a cart as the customer reads it: the lines of its
// labels that show, and the figure of its progress bar.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QWidget>

namespace transferpage {

struct Seen
{
    bool barShown = false;
    int value = 0;
    int maximum = 0;
    QString barText;   // what the bar writes; empty: no figure
    QStringList lines; // the labels' lines that show, top down

    QString text() const { return lines.join(QLatin1Char('\n')); }
    // How often the page says part.
    qsizetype count(const QString& part) const { return text().count(part); }
    // A sentence the page says twice (in one line or in two); empty: none.
    QString repeated() const
    {
        static const QRegularExpression end(QStringLiteral("(?<=[.!?])\\s+"));
        QSet<QString> said;
        for (const QString& line : lines) {
            for (const QString& sentence : line.split(end, Qt::SkipEmptyParts)) {
                const QString plain = sentence.trimmed();
                if (said.contains(plain))
                    return plain;
                said.insert(plain);
            }
        }
        return QString();
    }
    // A figure of transferred pictures the bar shows, e.g. "100%"; empty
    // when it shows none (hidden, busy or without text).
    QString figure() const { return barShown ? barText : QString(); }
    QString describe() const
    {
        return QStringLiteral("bar %1 %2/%3 \"%4\"; page: %5")
            .arg(barShown ? QStringLiteral("shown") : QStringLiteral("hidden"))
            .arg(value)
            .arg(maximum)
            .arg(barText, text());
    }
};

inline Seen see(QWidget* dialog)
{
    Seen seen;
    if (!dialog)
        return seen;
    if (auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"))) {
        seen.barShown = bar->isVisibleTo(dialog);
        seen.value = bar->value();
        seen.maximum = bar->maximum();
        seen.barText = bar->isTextVisible() ? bar->text() : QString();
    }
    for (const char* name : {"lbErrorLabel", "lbUploadSpeedLabel", "lbRestdauerLabel", "lbZurueckgestellt"}) {
        auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        if (!label || !label->isVisibleTo(dialog))
            continue;
        for (const QString& line : label->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!line.trimmed().isEmpty())
                seen.lines.append(line.trimmed());
        }
    }
    return seen;
}

} // namespace transferpage
