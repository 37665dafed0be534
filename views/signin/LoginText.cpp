/*
 * Zeroes an unshared text; writing to a shared one would only zero a copy.
 */
#include "views/signin/LoginText.h"

namespace Tarnivex::Server {

void WipeText(QString& text)
{
    if (!text.isEmpty() && !text.isDetached())
        text = QString();
    text.fill(QChar(0));
    text.clear();
}

} // namespace Tarnivex::Server
