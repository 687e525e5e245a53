# Writes an engine helper's build manifest and code seal after it was linked (the real engine and the
# fault peer alike): the seal of the bundle in the build tree, and the seal of the installed folder
# (INSTALLED_SEAL), where the program sits as a plain file beside its _CodeSignature folder.
file(MAKE_DIRECTORY "${BUNDLE}/Contents/Resources" "${BUNDLE}/Contents/_CodeSignature")
file(WRITE "${BUNDLE}/Contents/Resources/helper_build_manifest.json"
"{\n  \"manifest_version\": 1,\n  \"version\": \"${VERSION}\",\n  \"build_number\": \"${BUILD_NUMBER}\",\n  \"helper_arch\": \"${ARCH}\"\n}\n")
file(SHA256 "${BUNDLE}/${EXECUTABLE}" digest)
file(WRITE "${BUNDLE}/Contents/_CodeSignature/CodeDigest"
"identifier com.corvaluneapp.Corvalune.engine\nsha256 ${digest} ${EXECUTABLE}\n")
get_filename_component(program "${EXECUTABLE}" NAME)
file(WRITE "${INSTALLED_SEAL}" "identifier com.corvaluneapp.Corvalune.engine\nsha256 ${digest} ${program}\n")
