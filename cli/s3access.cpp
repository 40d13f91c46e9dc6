// S3Access: the settings' endpoints, the profile's region and the key chain, for one URL.
#include "s3access.h"

#include "s3/s3keychain.h"
#include "s3/s3profile.h"
#include "s3/s3settings.h"

#include "platform/files/inifile.h"

namespace S3Access {

// Builds the target in two steps, the endpoint first and the keys second, because the key lookup
// is made for the endpoint's origin together with the bucket. If either step fails, the result is
// nullopt and `problem` holds the reason.
std::optional<S3Target> target(const S3Url &url, const QString &endpoint, const QString &region,
                               const QString &iniPath, const QProcessEnvironment &environment,
                               QString &problem)
{
    const TIniFile ini(iniPath);
    const S3Settings settings = S3Settings::read(ini);
    const S3Profile profile(environment);
    const std::optional<S3Endpoint> where =
        settings.endpointFor(url.bucket, {endpoint, region}, profile.region(), &problem);
    if (!where)
        return std::nullopt;
    const S3KeyLookup keys =
        S3KeyChain::standard(environment).lookup({where->origin(), url.bucket});
    if (!keys.found()) {
        // The lookup keeps its reason in its own result, so it is copied out here; endpointFor()
        // was given `problem` directly.
        problem = keys.problem;
        return std::nullopt;
    }
    return S3Target{S3Bucket(*where, url.bucket), url.key,
                    SigV4Signer(*keys.credentials, where->region)};
}

} // namespace S3Access
