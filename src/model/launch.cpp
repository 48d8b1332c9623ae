/*
 * Answers both questions about the sales start from the standard catalogue.
 */
#include "model/launch.h"

#include "model/catalogue.h"

namespace Launch {

Instant date()
{
    return Catalogue::standard().launch;
}

bool isLive(Instant at)
{
    return Catalogue::standard().isLive(at);
}

} // namespace Launch
