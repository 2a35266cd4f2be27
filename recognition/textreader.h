#pragma once

#include "recognition.h"

#include <QString>

// A reader of one kind of text (an address, a telephone number, a code). The
// recogniser asks each in turn; a new kind is one new reader.
class TextReader
{
public:
    virtual ~TextReader() = default;

    // The text comes with ASCII digits and punctuation (NFKC) and in simplified
    // script. Nothing with an empty note when it holds nothing of this kind;
    // Nothing with the reason when what it holds names no row.
    virtual Recognition read(const QString &text) const = 0;
};
