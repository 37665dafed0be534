/*
 * Maps MetaLeft to ControlLeft and MetaRight to ControlRight when swapping; every other code,
 * Control included, passes unchanged.
 */
#include "session/TechnicianKeys.h"

namespace Tarnivex::Session {

QString TechnicianKeys::ForRemote(const QString& code, bool swap)
{
    if (!swap) {
        return code;
    }
    if (code == u"MetaLeft"_qs) {
        return u"ControlLeft"_qs;
    }
    if (code == u"MetaRight"_qs) {
        return u"ControlRight"_qs;
    }
    return code;
}

} // namespace Tarnivex::Session
