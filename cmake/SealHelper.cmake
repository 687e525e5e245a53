# Writes an engine helper's build manifest and code seal after it was linked (the real engine and the
# fault peer alike), beside the program in FOLDER as an installed helper has them:
# _internal/helper_build_manifest.json and _CodeSignature/CodeDigest, whose path is relative to FOLDER.
file(MAKE_DIRECTORY "${FOLDER}/_internal" "${FOLDER}/_CodeSignature")
file(WRITE "${FOLDER}/_internal/helper_build_manifest.json"
"{\n  \"manifest_version\": 1,\n  \"version\": \"${VERSION}\",\n  \"build_number\": \"${BUILD_NUMBER}\",\n  \"helper_arch\": \"${ARCH}\"\n}\n")
file(SHA256 "${FOLDER}/${EXECUTABLE}" digest)
file(WRITE "${FOLDER}/_CodeSignature/CodeDigest"
"identifier com.corvaluneapp.Corvalune.engine\nsha256 ${digest} ${EXECUTABLE}\n")
