// Whether the server still holds the copy that was sent, told by the validators it gives.
#pragma once

#include "publish/recordfile.h"

enum class CopyMatch
{
    Same,    // the validators say it is the copy that was sent
    Changed, // they say it is another
    Unknown, // they cannot tell (the server gives none, or not the ones recorded)
};

// `sent` as recorded, `now` as a HEAD gives them. ETags decide where both have one, compared
// without their weakness ("W/"), as Apache's turns strong a second after a write; else
// Last-Modified with the length beside it.
CopyMatch matchCopy(const Validators &sent, const Validators &now);

// The ETag without "W/": the same opaque tag is the same copy, weak or strong.
QByteArray opaqueTag(const QByteArray &etag);
