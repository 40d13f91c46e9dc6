// Reading the [S3] section and choosing the endpoint of a bucket.
#include "s3settings.h"

#include "platform/files/inifile.h"

namespace {

// A region names the signature's scope and, at AWS, a host: letters, digits, '-' and '_'.
bool isRegionName(const QByteArray &region)
{
    // Between 1 and 63 characters are accepted.
    if (region.isEmpty() || region.size() > 63)
        return false;
    // The ranges are written out so that only ASCII letters and digits pass. A dot, slash or colon
    // is refused, and so cannot change the host name built from the region.
    for (const char c : region)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_'))
            return false;
    return true;
}

} // namespace

S3Settings S3Settings::read(const TIniFile &ini)
{
    S3Settings settings;
    // Entries are numbered from 1 without gaps: with Endpoint1 and Endpoint3 but no Endpoint2,
    // only the first is read.
    for (int n = 1; n <= MaxEntries; ++n) {
        // Builds the numbered names, such as "Region2" for the second entry.
        const auto key = [n](const char *name) {
            return name + QByteArray::number(n);
        };
        if (!ini.ValueExists("S3", key("Endpoint")))
            break;
        Entry entry;
        entry.number = n;
        entry.endpoint = ini.ReadString("S3", key("Endpoint"), "").toQString();
        entry.region = ini.ReadString("S3", key("Region"), "").toQString();
        entry.style = ini.ReadString("S3", key("Style"), "").toQString();
        entry.accessKey = ini.ReadString("S3", key("AccessKey"), "").toQString();
        // Blank pieces are dropped, so "a; b;;" gives "a" and "b". This matters because an entry
        // with an empty list serves the buckets that no other entry names.
        for (const QString &bucket :
             ini.ReadString("S3", key("Buckets"), "").toQString().split(QLatin1Char(';')))
            if (!bucket.trimmed().isEmpty())
                entry.buckets.push_back(bucket.trimmed());
        settings.m_entries.push_back(entry);
    }
    return settings;
}

const S3Settings::Entry *S3Settings::entryFor(const QByteArray &bucket) const
{
    // Two passes, so that an entry naming the bucket wins over a general one wherever it stands.
    // If Endpoint1 has no buckets and Endpoint2 lists "logs", then "logs" gets the second and
    // other buckets the first. Within each pass the lowest number wins.
    for (const Entry &entry : m_entries)
        if (entry.buckets.contains(QString::fromUtf8(bucket)))
            return &entry;
    for (const Entry &entry : m_entries)
        if (entry.buckets.isEmpty())
            return &entry;
    return nullptr;
}

const S3Settings::Entry *S3Settings::entryOf(const QByteArray &bucket,
                                             const S3Overrides &overrides) const
{
    // An endpoint given as an override picks the entry by its address and ignores the bucket
    // lists. That entry's region and style then still apply; with no match, the result is null.
    return overrides.endpoint.isEmpty() ? entryFor(bucket) : entryWithEndpoint(overrides.endpoint);
}

const S3Settings::Entry *S3Settings::entryWithEndpoint(const QString &endpoint) const
{
    // One store however its URL is typed: the scheme, host and port decide.
    const std::optional<S3Endpoint> given = S3Endpoint::parse(endpoint, {});
    for (const Entry &entry : m_entries) {
        // An endpoint that cannot be parsed matches nothing, and is not reported here.
        const std::optional<S3Endpoint> own = S3Endpoint::parse(entry.endpoint, {});
        if (given && own && own->origin() == given->origin())
            return &entry;
    }
    return nullptr;
}

std::optional<S3Endpoint> S3Settings::endpointFor(const QByteArray &bucket,
                                                  const S3Overrides &overrides,
                                                  const QByteArray &profileRegion,
                                                  QString *error) const
{
    // May be null, either because no entry fits the bucket or because the override names a store
    // that is not in the settings.
    const Entry *entry = entryOf(bucket, overrides);
    // The region is taken from the override, then the entry, then the profile, and last from
    // DefaultRegion. The first that is not empty wins.
    QByteArray region = overrides.region.trimmed().toUtf8();
    if (region.isEmpty() && entry)
        region = entry->region.toUtf8();
    if (region.isEmpty())
        region = profileRegion.isEmpty() ? QByteArray(DefaultRegion) : profileRegion;
    const QString where =
        entry ? QStringLiteral("[S3] Endpoint%1: ").arg(entry->number) : QString();
    // Checked whatever its source, and before it is used to make an endpoint.
    if (!isRegionName(region)) {
        if (error)
            *error = QStringLiteral("the region \"%1\" is not one: letters, digits, '-' and '_'")
                         .arg(QString::fromUtf8(region));
        return std::nullopt;
    }
    std::optional<S3Endpoint> endpoint;
    // When the override is empty, this condition guarantees an entry, so entry can be dereferenced
    // below. With neither, the endpoint is made for AWS from the region.
    if (!overrides.endpoint.isEmpty() || entry) {
        QString why;
        endpoint = S3Endpoint::parse(
            overrides.endpoint.isEmpty() ? entry->endpoint : overrides.endpoint, region, &why);
        if (!endpoint) {
            // The message starts with the place the bad address came from: the numbered setting or
            // the --endpoint option.
            if (error)
                *error =
                    (overrides.endpoint.isEmpty() ? where : QStringLiteral("--endpoint: ")) + why;
            return std::nullopt;
        }
    } else {
        endpoint = S3Endpoint::aws(region);
    }
    // Applied last, over the style that the endpoint was made with; an entry without a style
    // leaves that one in place.
    if (entry && !entry->style.isEmpty()) {
        const std::optional<S3Endpoint::Style> style = S3Endpoint::styleNamed(entry->style);
        // An unknown style is refused rather than ignored, so a typing error in the settings is
        // noticed.
        if (!style) {
            if (error)
                *error = where + QStringLiteral("Style%1 is \"%2\": it is path or virtual")
                                     .arg(entry->number)
                                     .arg(entry->style);
            return std::nullopt;
        }
        endpoint->style = *style;
    }
    return endpoint;
}
