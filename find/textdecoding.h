#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How a line of input becomes text. Files saved by Chinese Windows programs
// are GBK, which GB18030 contains; a line that is no UTF-8 is seldom valid
// GB18030 by chance, so by default such a line is read as GB18030.
class TextDecoding
{
public:
    enum Choice { Automatic, Utf8, Gb18030 };
    enum Outcome { ReadAsUtf8, ReadAsGb18030, Undecodable };

    // auto, utf-8 (utf8), gb18030, gbk (gb2312): GB18030 holds both.
    static std::optional<Choice> choiceNamed(const QString &name);

    explicit TextDecoding(Choice choice);
    Outcome decode(const QByteArray &bytes, QString *text) const;

private:
    Choice m_choice;
};
