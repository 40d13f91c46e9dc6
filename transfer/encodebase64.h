// The Base64 form of the Basic credentials.
#pragma once

#include "platform/core/shortstring.h"

// Standard Base64 of the text's bytes, one line, cut at 255 characters (so up to 189 characters
// encode whole).
ShortString EncodeBase64(const ShortString &text);
