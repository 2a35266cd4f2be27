#pragma once

#include "textdecoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

// quorvale-find's command line, read by QCommandLineParser with its texts and
// messages in Chinese.
struct FindOptions
{
    enum Format { Csv, Tsv, Jsonl, Xlsx };

    QString db;
    QString connection;
    Format format = Csv;
    QString output; // -o: empty for standard output
    bool bom = false;
    TextDecoding::Choice encoding = TextDecoding::Automatic;
    // As given: a text need not be UTF-8.
    QList<QByteArray> texts;
    bool help = false;
};

namespace FindCommandLine {

// Empty when the arguments are good, else what is wrong with them. Needs the
// application object.
QString parse(const QList<QByteArray> &given, FindOptions *options);
QString usage();

} // namespace FindCommandLine
