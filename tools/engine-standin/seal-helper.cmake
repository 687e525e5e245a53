# Writes the helper's build manifest and code seal after the helper was linked.
file(MAKE_DIRECTORY "${BUNDLE}/Contents/Resources" "${BUNDLE}/Contents/_CodeSignature")
file(WRITE "${BUNDLE}/Contents/Resources/helper_build_manifest.json"
"{\n  \"manifest_version\": 1,\n  \"version\": \"${VERSION}\",\n  \"build_number\": \"${BUILD_NUMBER}\",\n  \"helper_arch\": \"${ARCH}\"\n}\n")
file(SHA256 "${BUNDLE}/${EXECUTABLE}" digest)
file(WRITE "${BUNDLE}/Contents/_CodeSignature/CodeDigest"
"identifier com.corvaluneapp.Corvalune.engine\nsha256 ${digest} ${EXECUTABLE}\n")
