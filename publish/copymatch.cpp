// Comparing a recorded copy's validators with the server's.
#include "copymatch.h"

// Decides from recorded and current validators whether a copy is unchanged: ETags settle it alone
// when both sides have one, so W/"a" equals "a", and dates count only otherwise.
QByteArray opaqueTag(const QByteArray &etag)
{
    return etag.startsWith("W/") ? etag.mid(2) : etag;
}

CopyMatch matchCopy(const Validators &sent, const Validators &now)
{
    if (!sent.etag.isEmpty() && !now.etag.isEmpty())
        return opaqueTag(sent.etag) == opaqueTag(now.etag) ? CopyMatch::Same : CopyMatch::Changed;
    if (!sent.lastModified.isEmpty() && !now.lastModified.isEmpty()) {
        // A negative length on either side is unknown and leaves the date to decide.
        const bool sameLength = sent.length < 0 || now.length < 0 || sent.length == now.length;
        return sent.lastModified == now.lastModified && sameLength ? CopyMatch::Same
                                                                   : CopyMatch::Changed;
    }
    return CopyMatch::Unknown;
}
