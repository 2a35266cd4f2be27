/*
 * Swaps in a new recogniser only when the rows changed; holders of the previous one keep it alive.
 */
#include "tablerecogniser.h"

Error TableRecogniser::update(TADOConnection &connection)
{
    QList<PlaceRow> rows;
    if (Error error = PlaceRows::read(connection, &rows))
        return error;
    if (!m_recogniser || m_recogniser->rows() != rows)
        m_recogniser = std::make_shared<const Recogniser>(rows);
    return {};
}
