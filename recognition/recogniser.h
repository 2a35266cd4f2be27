#pragma once

#include "addressreader.h"
#include "codereader.h"
#include "numberreader.h"
#include "placeindex.h"
#include "placerows.h"
#include "recognition.h"
#include "simplifiedscript.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// Finds the places that a text people hold names: an address, a telephone
// number in any common writing, a postal or division code, in simplified or
// traditional script. Built once from the rows of the code table, it holds
// only them and what it derived from them; nothing of a text ever reaches a
// database. One object serves one thread at a time.
class Recogniser
{
public:
    explicit Recogniser(const QList<PlaceRow> &rows);
    // Its readers hold on to its own index and names.
    Q_DISABLE_COPY_MOVE(Recogniser)

    // Longer texts are refused: no address or number runs that long.
    static constexpr int maxTextLength = 2000;

    const QList<PlaceRow> &rows() const { return m_index.rows(); }

    // An address wins over a number in the same text, a number over a code.
    Recognition recognise(const QString &text) const;

private:
    PlaceIndex m_index;
    SimplifiedScript m_script;
    AddressReader m_addresses;
    NumberReader m_numbers;
    CodeReader m_codes;
    std::vector<const TextReader *> m_readers; // in the order they are asked
};
