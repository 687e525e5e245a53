#include "protocol/HelperBuildManifest.h"

#include "support/json/DecodingError.h"
#include "support/json/JsonEncoder.h"


using namespace Qt::Literals::StringLiterals;

HelperBuildManifest HelperBuildManifest::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    HelperBuildManifest manifest;
    manifest.manifestVersion = object.getOptional<qint64>(u"manifest_version"_s);
    manifest.version = object.getOptional<QString>(u"version"_s);
    manifest.buildNumber = object.getOptional<QString>(u"build_number"_s);
    manifest.appRepoSHA = object.getOptional<QString>(u"app_repo_sha"_s);
    manifest.engineRepoSHA = object.getOptional<QString>(u"engine_repo_sha"_s);
    manifest.pythonVersion = object.getOptional<QString>(u"python_version"_s);
    manifest.pyInstallerVersion = object.getOptional<QString>(u"pyinstaller_version"_s);
    manifest.dependencyLockHash = object.getOptional<QString>(u"dependency_lock_hash"_s);
    manifest.lockID = object.getOptional<QString>(u"lock_id"_s);
    manifest.helperArch = object.getOptional<QString>(u"helper_arch"_s);
    manifest.whisperModelChecksum = object.getOptional<QString>(u"whisper_model_checksum"_s);
    return manifest;
}

QJsonObject HelperBuildManifest::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"manifest_version"_s, manifestVersion)
        .setOptional(u"version"_s, version)
        .setOptional(u"build_number"_s, buildNumber)
        .setOptional(u"app_repo_sha"_s, appRepoSHA)
        .setOptional(u"engine_repo_sha"_s, engineRepoSHA)
        .setOptional(u"python_version"_s, pythonVersion)
        .setOptional(u"pyinstaller_version"_s, pyInstallerVersion)
        .setOptional(u"dependency_lock_hash"_s, dependencyLockHash)
        .setOptional(u"lock_id"_s, lockID)
        .setOptional(u"helper_arch"_s, helperArch)
        .setOptional(u"whisper_model_checksum"_s, whisperModelChecksum);
}
