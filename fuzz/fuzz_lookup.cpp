// Any bytes as the search text of a lookup: the rows must be those that the
// comparison picks out when worked out without the engine.
#include "lookupcheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static LookupCheck::Checker checker;
    const QString failure = checker.check(data, size);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "lookup mismatch: %s\n", failure.toUtf8().constData());
        std::abort();
    }
    return 0;
}
