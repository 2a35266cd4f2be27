#pragma once

#include "error.h"
#include "recogniser.h"

#include <memory>

class TADOConnection;

// The recogniser of the code table as it is now: after a save through the
// grid, another program's change to the file or a change on the server, the
// next update() sees the new rows. Nothing is read or built before the first
// update(), so the program's start and its lookups never wait for it.
class TableRecogniser
{
public:
    // Reads every row through the connection and builds a new recogniser
    // when they differ from the rows the last one was built from (reading is
    // cheap beside building). On failure the last recogniser stays.
    Error update(TADOConnection &connection);

    // A recogniser that stays as it is whatever later updates do, so that a
    // long run works on one table; null before the first successful update.
    std::shared_ptr<const Recogniser> recogniser() const { return m_recogniser; }

private:
    std::shared_ptr<const Recogniser> m_recogniser;
};
