// The Base64 form of the Basic credentials.
#include "encodebase64.h"

ShortString EncodeBase64(const ShortString &text)
{
    return ShortString(text.toByteArray().toBase64());
}
