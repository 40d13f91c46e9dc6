// The URL and local name conversions through an equivalence pair, as pure text functions.
#pragma once

#include "platform/core/shortstring.h"

#include <QByteArray>

#include <optional>
#include <vector>

// What a conversion gives: the name, and what its owner is to do with it. Nothing is shown or
// created here: the owner shows the notices, in order, and creates the directory.
struct EquivalenceResult
{
    ShortString name;                 // empty when the name lies outside the pair
    ShortString directory;            // the directory a computed local name needs; may be empty
    std::vector<ShortString> notices; // the information texts for the user
};

// The pair: the pages below `urlPrefix` live as files below `localPrefix`. A name must be its
// prefix or lie below it by whole segments (a trailing '/' of a prefix makes no difference) and
// stay below it; an empty prefix never matches. The prefixes and the names come whole, never
// cut (a cut one would name another folder or page): a prefix over 255 bytes is refused, as a
// result over 255 bytes is.
struct Equivalence
{
    QByteArray urlPrefix, localPrefix;

    // The local file of `url`, its extension kept and its name percent-decoded.
    EquivalenceResult localFromURL(const QByteArray &url) const;
    // The URL of the local file `local`, its name percent-encoded (UTF-8).
    EquivalenceResult urlFromLocal(const QByteArray &local) const;

private:
    // The notice refusing a prefix too long to be one, or nothing.
    std::optional<EquivalenceResult> refusedPrefix() const;
};
